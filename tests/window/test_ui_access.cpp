// The window for keyboards, screen readers, dark palettes and screens of more
// pixels: standard keys, names for every control, readable colours and balls
// drawn for the screen. The test of the pictures also runs at scale factors
// 1.5 and 2 (tests/CMakeLists.txt).

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

#include "support/WindowTest.h"
#include "ui/BallGrid.h"
#include "ui/Forms.h"
#include "ui/Logo.h"
#include "ui/MessageInspector.h"
#include "ui/RequestDialog.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Widgets.h"

namespace {

class Access : public WindowTest {
protected:
    void showActive(QWidget* top) {
        top->show();
        top->activateWindow();
        // Qt 6.8 deprecates it, but the offscreen platform activates nothing
        // by itself, and the shortcuts go only to the active window.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(top);
        QT_WARNING_POP
        settle();
    }
};

TEST_F(Access, StandardKeysBesideTheMnemonicsAndOnlyWhereTheButtonIsEnabled) {
    makeWindow();
    showActive(w);
    int opened = 0, saved = 0;
    FileDialog::hook = [&](FileDialog& d) {
        ++(d.kind == FileDialog::Open ? opened : saved);
        return false;
    };
    w->state.recCount = 1;
    QTest::keyClick(w, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(saved, 1);

    // A sending (stalled, no port) locks both buttons, and their keys with them.
    w->state.playLength = 4;
    w->state.selectedMidiOut = 0;
    w->Button3Click();
    boxes.clear();
    QTest::keyClick(w, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(opened + saved, 2);
    // Ctrl+Q asks the close guard, which refuses during a run.
    QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
    settle();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("Trwa wysyłanie, najpierw naciśnij Zatrzymaj !"));
    EXPECT_TRUE(w->isVisible());
    w->Button4Click();
    QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(w->isVisible());
}

TEST_F(Access, TheInspectorClosesWithEscapeAndShowsWhereTheFocusIs) {
    makeWindow();
    const uint8_t bytes[] = {0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7};
    std::copy(std::begin(bytes), std::end(bytes), w->state.recBuffer.begin());
    w->state.recCount = 6;
    w->Podgladkomunikatow1Click();
    showActive(messageInspector);
    TMessageList* list = messageInspector->Lists[0];
    list->select(1);
    messageInspector->Dump->setFocus();
    settle();
    const QImage unfocused = list->grab().toImage();
    list->setFocus();
    settle();
    ASSERT_TRUE(list->hasFocus());
    EXPECT_NE(list->grab().toImage(), unfocused);
    EXPECT_FALSE(list->accessibleDescription().isEmpty());  // the selected row, read out

    QTest::keyClick(list, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(messageInspector->isVisible());
}

// Every control and view a user can reach has a name a screen reader says.
TEST_F(Access, EveryControlAndViewHasAnAccessibleName) {
    makeWindow();
    w->Podgladkomunikatow1Click();
    const QList<QWidget*> tops = {w, Form2, Form3, requestDialog, messageInspector};
    for (QWidget* top : tops) {
        top->show();
        settle();
        for (QWidget* c : top->findChildren<QWidget*>()) {
            if (!c->isVisibleTo(top) || qobject_cast<QScrollBar*>(c)) continue;
            if (qobject_cast<QAbstractSpinBox*>(c->parentWidget())) continue;  // the box's own editor
            const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QAbstractSlider*>(c) ||
                                 qobject_cast<QAbstractItemView*>(c) || qobject_cast<QLineEdit*>(c) ||
                                 qobject_cast<QAbstractSpinBox*>(c) || qobject_cast<QTabWidget*>(c) ||
                                 qobject_cast<QAbstractScrollArea*>(c) || dynamic_cast<TPaintBox*>(c) ||
                                 dynamic_cast<TStatusBar*>(c) || dynamic_cast<TImage*>(c);
            if (!control) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
            ASSERT_NE(a, nullptr);
            EXPECT_FALSE(a->text(QAccessible::Name).isEmpty())
                << top->windowTitle().toStdString() << ": " << c->metaObject()->className() << " "
                << c->objectName().toStdString();
        }
        top->hide();
    }
    // The custom views say what they show.
    w->state.recCount = 0;
    w->resetRecording();
    EXPECT_EQ(w->PaintBox1->accessibleDescription(), QString::fromUtf8("Zarejestrowano: 0 bajtów."));
    EXPECT_EQ(w->StatusBar1->accessibleDescription(), QString::fromUtf8("Zarejestrowano: 0 bajtów. 0 bajtów/sek. (0.0 KB/s)"));
}

// Colours the window's form does not fix come from the palette; the fixed
// navy texts stay navy on a light window and turn light on a dark one.
TEST_F(Access, TextsStayReadableUnderADarkPalette) {
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    struct Case {
        const char* name;
        QPalette palette;
        bool navy;
    };
    const Case cases[] = {{"light", light, true}, {"dark", dark, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::setPalette(c.palette);
        makeWindow();
        requestDialog->show();
        settle();
        for (QWidget* text : {static_cast<QWidget*>(Form3->Label6), static_cast<QWidget*>(requestDialog->PortsLabel)}) {
            const QColor fg = text->palette().color(QPalette::WindowText);
            const QColor bg = text->palette().color(QPalette::Window);
            if (c.navy) {
                EXPECT_EQ(fg, QColor(0, 0, 128));
            }
            EXPECT_GE(std::abs(fg.lightness() - bg.lightness()), 100) << text->metaObject()->className();
        }
        // The ball pictures' corners take the window's own colour.
        EXPECT_EQ(w->Image1.pixel(0, 0), c.palette.color(QPalette::Window).rgb());
        requestDialog->hide();
        destroyWindow();
    }
    QApplication::setPalette(light);
}

// At a scale factor of 1 the balls are the 9 × 10 pictures; on a screen of more
// pixels they are drawn for its pixels, smooth rather than blown up.
TEST_F(Access, BallsAreDrawnForTheScreensPixels) {
    makeWindow();
    const qreal dpr = w->PaintBox1->devicePixelRatioF();
    const QRgb face = w->palette().color(QPalette::Window).rgb();
    QImage red = w->Image3;
    EXPECT_EQ(red.devicePixelRatio(), dpr);
    EXPECT_EQ(red.size(), QSize(qCeil(kCellW * dpr), qCeil(kCellH * dpr)));
    QSet<QRgb> colours;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x) colours.insert(red.pixel(x, y));
    if (dpr == 1) {
        QImage art = ballPicture(RedBall);
        for (auto [x, y] : kBallCorners) art.setPixel(x, y, face);
        EXPECT_EQ(red, art);
    } else {
        // Blown up, the picture would keep its 11 colours.
        EXPECT_GT(colours.size(), 20);
    }
    // Drawn whole into the view, which is grabbed at the screen's pixels.
    w->state.recCount = 1;
    w->state.recAtom = 5;
    const QImage view = w->PaintBox1->grab().toImage();
    EXPECT_EQ(view.size(), QSize(qRound(450 * dpr), qRound(130 * dpr)));
    const QColor centre = view.pixelColor(qFloor(4.5 * dpr), qFloor(5.5 * dpr));
    EXPECT_GT(centre.red(), 3 * centre.green()) << "a red ball in the first cell";
}

}  // namespace
