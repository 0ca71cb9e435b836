// The main window: its layout, the enabled states of its commands through
// idle, recording and sending, the logo and about panel, the scale popup on
// the views, and the close guard.
#include <QActionGroup>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "midi/PortLayer.h"
#include "support/WindowTest.h"
#include "ui/Forms.h"
#include "ui/Widgets.h"

namespace {

// Fixture for the main window: starting a recording, closing through the close box, checking
// whether settings were stored, and a clock that keeps advancing.
class MainWindow : public WindowTest {
protected:
    // Starts a recording on a virtual MIDI IN device.
    midi::VirtualIn& startRecordingOnVirtualIn() {
        midi::VirtualIn& in = addIn("Klawiatura");
        makeWindow();
        // Button1Click starts the recording on the device just added, so the window must already
        // exist.
        w->Button1Click();
        EXPECT_TRUE(w->state.recording);
        return in;
    }
    // The close request of the close box; true when the window closed.
    bool closeBox() {
        w->show();
        settle();
        const bool closed = w->close();
        settle();
        return closed;
    }
    // The close guard stores the settings in every case but the refusal.
    static bool settingsStored() {
        // Only the file's existence is checked. The close guard writes it even when the user keeps
        // the window, but not when it refuses to close.
        return QFileInfo::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Parvolin/Parvolin.conf");
    }
    // A clock that moves on at every reading, for the close guard's spin wait.
    void runningClock() {
        // Each reading advances now by 3, so a wait that spins on the clock still ends. With a
        // frozen clock the close guard's wait would never finish.
        midi::setClock([this] { return now += 3; });
    }
};

TEST_F(MainWindow, LayoutOfTheFixedWindow) {
    makeWindow();
    w->show();
    settle();
    EXPECT_EQ(w->windowTitle(), "Parvolin 1.2.2");
    EXPECT_STREQ(w->state.appTitle, "Parvolin 1.2.2");
    EXPECT_EQ(applicationTitle(), "Parvolin 1.2.2");
    EXPECT_EQ(w->centralWidget()->size(), QSize(620, 366));
    // A fixed-size window: minimum equals maximum, the maximize button is off, and minimize is on.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);

    struct Place {
        const char* name;
        QWidget* widget;
        QRect rect;
    };
    const Place places[] = {
        {"Shape1", w->Shape1, {2, 0, 616, 25}},
        {"Panel7", w->Panel7, {4, 2, 612, 21}},
        {"Shape2", w->Shape2, {2, 173, 616, 25}},
        {"Panel8", w->Panel8, {4, 175, 612, 21}},
        {"Button1", w->Button1, {8, 34, 110, 24}},
        {"Button2", w->Button2, {8, 68, 110, 24}},
        {"Button5", w->Button5, {8, 104, 110, 24}},
        {"Button7", w->Button7, {8, 139, 110, 24}},
        {"Button6", w->Button6, {8, 208, 110, 24}},
        {"Button3", w->Button3, {8, 243, 110, 24}},
        {"Button4", w->Button4, {8, 278, 110, 24}},
        {"Panel1", w->Panel1, {125, 33, 450, 130}},
        {"Panel2", w->Panel2, {125, 207, 450, 130}},
        {"Image_Logo", w->Image_Logo, {582, 308, 32, 32}},
        {"Panel3", w->Panel3, {404, 208, 168, 124}},
        {"StatusBar1", w->StatusBar1, {0, 345, 620, 21}},
    };
    // Each widget is compared with its expected rectangle in parent coordinates; the name is added
    // to the failure output.
    for (const Place& p : places) EXPECT_EQ(p.widget->geometry(), p.rect) << p.name;
    EXPECT_EQ(w->Label1->geometry(), QRect(0, 8, 168, 124));
    EXPECT_EQ(w->PaintBox1->geometry(), QRect(0, 0, 450, 130));
    EXPECT_EQ(w->PaintBox2->geometry(), QRect(0, 0, 450, 130));
    // Status panel 0 is 300 pixels wide. Panel 1 reaches the bar's last pixel, so it takes the
    // rest of the width.
    EXPECT_EQ(w->StatusBar1->panelRect(0).width(), 300);
    EXPECT_EQ(w->StatusBar1->panelRect(1).right(), w->StatusBar1->width() - 1);
    EXPECT_EQ(w->statusText(0), " Witam w programie Parvolin.");
    EXPECT_EQ(w->Panel7->text(), ">>> Rejestrowanie komunikatów System Exclusive");
    EXPECT_EQ(w->Panel8->text(), "<<< Wysyłanie komunikatów System Exclusive");
    EXPECT_EQ(w->Panel7->palette().color(QPalette::Window), QColor(185, 40, 40));
    EXPECT_EQ(w->Panel8->palette().color(QPalette::Window), QColor(70, 112, 153));
    EXPECT_FALSE(w->Panel3->isVisible());
    EXPECT_TRUE(w->Image_Logo->isVisible());
    EXPECT_EQ(w->Image_Logo->cursor().shape(), Qt::PointingHandCursor);
    // The logo's silver background is not drawn.
    const QImage logo = w->Image_Logo->grab().toImage();
    // The logo's corner pixel must match the window background (ignoring alpha), which shows the
    // image's own background is not painted.
    EXPECT_EQ(logo.pixel(0, 0) & 0xFFFFFF, w->palette().color(QPalette::Window).rgb() & 0xFFFFFF);
}

TEST_F(MainWindow, ButtonsCaptionsAndTabOrder) {
    makeWindow();
    const std::pair<QPushButton*, const char*> captions[] = {
        {w->Button1, "&Nagraj"}, {w->Button2, "&Stop"},   {w->Button5, "&Zapisz do pliku..."},
        {w->Button7, "&Resetuj"}, {w->Button6, "&Otwórz plik..."}, {w->Button3, "&Wyślij"},
        {w->Button4, "&Zatrzymaj"}};
    // Captions include the & mnemonic markers. Button1 alone has red text, checked against
    // Button2.
    for (auto [b, caption] : captions) EXPECT_EQ(b->text(), QString::fromUtf8(caption));
    EXPECT_EQ(w->Button1->palette().color(QPalette::ButtonText), QColor(Qt::red));
    EXPECT_NE(w->Button2->palette().color(QPalette::ButtonText), QColor(Qt::red));

    // The same focus-chain walk as in the dialogs, without a visibility filter. The tab order
    // follows the on-screen layout rather than the button numbers.
    std::vector<QWidget*> order;
    QWidget* at = w->Button1;
    do {
        if (at->focusPolicy() & Qt::TabFocus) order.push_back(at);
        at = at->nextInFocusChain();
    } while (at != w->Button1 && order.size() < 20);
    const std::vector<QWidget*> expected = {w->Button1, w->Button2, w->Button5, w->Button7,
                                            w->Button6, w->Button3, w->Button4};
    EXPECT_EQ(order, expected);
}

TEST_F(MainWindow, MenusAndTheirItems) {
    makeWindow();
    EXPECT_EQ(w->Menu_Opcje->title(), "&Opcje");
    QStringList items;
    for (QAction* a : w->Menu_Opcje->actions()) items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, QStringList({"&Ustawienia...", "&Zaawansowane...", "Prezentacja graficzna",
                                  QString::fromUtf8("&Podgląd komunikatów..."), QString::fromUtf8("Żą&danie zrzutu..."),
                                  QString::fromUtf8("Kto &jest podłączony..."), "-", QString::fromUtf8("Za&kończ"),
                                  QString::fromUtf8("Język / Language")}));
    // The popup has 12 entries: a bold title that is also the default action, a separator, and the
    // ten scale entries.
    const QList<QAction*> popup = w->PopupMenu1->actions();
    ASSERT_EQ(popup.size(), 12);
    EXPECT_EQ(popup[0]->text(), "Prezentacja graficzna:");
    EXPECT_TRUE(popup[0]->font().bold());
    EXPECT_EQ(w->PopupMenu1->defaultAction(), popup[0]);
    EXPECT_TRUE(popup[1]->isSeparator());
    // Each popup scale entry at i + 2 is the same action as Menu_kulka[i]. Menu_Prezentacja[i] is
    // a separate action in the Prezentacjagraficzna1 submenu with the same caption. Each
    // Menu_kulka action belongs to an exclusive group, so only one scale can be checked.
    for (int i = 0; i < 10; ++i) {
        const QString caption = QString::fromUtf8("1 kulka = %1 bajtów").arg(kScaleValues[i]);
        EXPECT_EQ(popup[i + 2], w->Menu_kulka[i]);
        EXPECT_EQ(w->Menu_kulka[i]->text(), caption);
        EXPECT_EQ(w->Menu_Prezentacja[i]->text(), caption);
        EXPECT_EQ(w->Prezentacjagraficzna1->actions()[i], w->Menu_Prezentacja[i]);
        EXPECT_TRUE(w->Menu_kulka[i]->actionGroup() && w->Menu_kulka[i]->actionGroup()->isExclusive());
    }
}

// Each row: the enabled flags of Button1 … Button7 (in that order of names)
// and of "&Opcje".
struct Enabled {
    // One flag per button in numeric order, not screen order, plus the Opcje menu. The defaulted
    // == lets EXPECT_EQ compare whole rows.
    bool b1, b2, b3, b4, b5, b6, b7, opcje;
    bool operator==(const Enabled&) const = default;
};

// Prints the flags as digits so a failure shows the whole row; kRecording prints as "1100000 opcje
// 0".
std::ostream& operator<<(std::ostream& os, const Enabled& e) {
    return os << e.b1 << e.b2 << e.b3 << e.b4 << e.b5 << e.b6 << e.b7 << " opcje " << e.opcje;
}

// Reads each button's live enabled flag and the window's own optionsEnabled().
Enabled enabledOf(TForm1* w) {
    return {w->Button1->isEnabled(), w->Button2->isEnabled(), w->Button3->isEnabled(), w->Button4->isEnabled(),
            w->Button5->isEnabled(), w->Button6->isEnabled(), w->Button7->isEnabled(), w->optionsEnabled()};
}

// Idle enables everything. Recording leaves only Nagraj and Stop enabled, and sending only Wyślij
// and Zatrzymaj. Opcje is off in both busy states.
constexpr Enabled kIdle{true, true, true, true, true, true, true, true};
constexpr Enabled kRecording{true, true, false, false, false, false, false, false};
constexpr Enabled kSending{false, false, true, true, false, false, false, false};

// The scale popup must stay usable in every state. This needs every Menu_kulka action and the
// popup itself enabled.
bool popupUsable(TForm1* w) {
    for (QAction* a : w->Menu_kulka)
        if (!a->isEnabled()) return false;
    return w->PopupMenu1->isEnabled();
}

TEST_F(MainWindow, EnabledStatesThroughIdleAndRecording) {
    startRecordingOnVirtualIn();
    EXPECT_EQ(enabledOf(w), kRecording);
    EXPECT_TRUE(popupUsable(w));
    // The whole menu is greyed with its title: settings, scale and exit alike.
    EXPECT_FALSE(w->Menu_Opcje->menuAction()->isEnabled());
    w->Button2Click();
    EXPECT_EQ(enabledOf(w), kIdle);
    EXPECT_TRUE(popupUsable(w));
}

TEST_F(MainWindow, EnabledStatesWhileSending) {
    makeWindow();
    EXPECT_EQ(enabledOf(w), kIdle);
    // "&Wyślij" with data and no port chosen: the stalled sending state.
    w->state.playLength = 100;
    w->state.selectedMidiOut = 0;
    // With 100 bytes loaded and no output port, Wyślij enters the sending state and stays there
    // until Zatrzymaj.
    w->Button3Click();
    ASSERT_TRUE(w->state.sending);
    EXPECT_EQ(enabledOf(w), kSending);
    EXPECT_TRUE(popupUsable(w));
    w->Button4Click();
    EXPECT_FALSE(w->state.sending);
    EXPECT_EQ(enabledOf(w), kIdle);
}

// A right click on the logo does nothing. Each left click toggles the about panel, whose first
// text line is the application title.
TEST_F(MainWindow, LogoClickTogglesTheAboutPanel) {
    makeWindow();
    w->show();
    settle();
    const QPoint middle(16, 16);
    QTest::mouseClick(w->Image_Logo, Qt::RightButton, {}, middle);
    EXPECT_FALSE(w->Panel3->isVisible());
    QTest::mouseClick(w->Image_Logo, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(w->Panel3->isVisible());
    EXPECT_EQ(w->Label1->text().section('\n', 0, 0), "Parvolin 1.2.2");
    QTest::mouseClick(w->Image_Logo, Qt::LeftButton, {}, middle);
    EXPECT_FALSE(w->Panel3->isVisible());
}

// Every button on either view opens the scale popup at the global position of the press. After the
// popup is hidden and the button released, no popup is active, so the release does not reopen it.
TEST_F(MainWindow, AnyMouseButtonOnEitherViewOpensThePopupAtThePointer) {
    makeWindow();
    w->move(0, 0);
    w->show();
    settle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->windowHandle()));
    for (TPaintBox* view : {w->PaintBox1, w->PaintBox2}) {
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            SCOPED_TRACE(testing::Message() << view->objectName().toStdString() << " button " << button);
            const QPoint at(37, 21);
            // Through the window system, as a real press arrives (a right
            // press there also raises a context-menu event).
            QTest::mousePress(w->windowHandle(), button, {}, view->mapTo(w, at));
            settle();
            EXPECT_TRUE(w->PopupMenu1->isVisible());
            EXPECT_EQ(QApplication::activePopupWidget(), w->PopupMenu1);
            EXPECT_EQ(w->PopupMenu1->pos(), view->mapToGlobal(at));
            w->PopupMenu1->hide();
            settle();
            QTest::mouseRelease(w->windowHandle(), button, {}, view->mapTo(w, at));
            settle();
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        }
    }
}

// An idle close asks nothing, closes, and stores the settings.
TEST_F(MainWindow, CloseWhileIdleGoesThroughWithoutQuestion) {
    makeWindow();
    EXPECT_FALSE(settingsStored());
    EXPECT_TRUE(closeBox());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(settingsStored());
}

TEST_F(MainWindow, CloseWhileRecordingAnsweredYesStopsTheRecordingFirst) {
    midi::VirtualIn& in = startRecordingOnVirtualIn();
    // The badly framed message leaves a report that appears during the close, between the two
    // questions.
    in.inject({0xF0, 0x01, 0xF0, 0x02, 0xF7});  // broken framing: its report comes on the way out
    settle();
    runningClock();
    answers = {IDYES};
    const DWORD before = now;
    // Three boxes appear in order: the close question, the framing report, and the unsaved-take
    // question. A yes to the first stops the recording, closes the device and clears hMidiIn. now
    // must advance at least 100 between the stop and the close finishing.
    EXPECT_TRUE(closeBox());
    EXPECT_EQ(boxes[0].text, "Czy chcesz zamknąć program ?");
    EXPECT_EQ(boxes[0].title, "Parvolin 1.2.2");
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].type & MB_ICONINFORMATION, MB_ICONINFORMATION);  // the framing report
    EXPECT_EQ(boxes[2].text, QString::fromUtf8("Nagranie nie zostało zapisane. Czy chcesz zamknąć program ?"));
    EXPECT_FALSE(w->state.recording);
    EXPECT_FALSE(in.isOpen());
    EXPECT_EQ(w->state.hMidiIn, nullptr);
    EXPECT_GE(static_cast<int32_t>(now - before), 100);  // the spin wait after the stop
    EXPECT_TRUE(settingsStored());
}

// A take no save has written since it last changed is not lost on close
// without a question, whose default keeps the window.
TEST_F(MainWindow, CloseWithAnUnsavedTakeAsksFirst) {
    // A finished take asks before closing, unless a save has written it since it last changed. The
    // question's default button is the second one, No. A take appended after a save makes the
    // recording unsaved again.
    struct Case {
        const char* name;
        bool save;       // after the first take
        bool second;     // a second take appended after the save
        int answer;
        bool asked;
        bool closed;
    };
    const Case cases[] = {
        {"unsaved, kept", false, false, IDNO, true, false},
        {"unsaved, closed", false, false, IDYES, true, true},
        {"saved", true, false, IDNO, false, true},
        {"saved, then appended to", true, true, IDNO, true, false},
    };
    QTemporaryDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        midi::VirtualIn& in = startRecordingOnVirtualIn();
        in.inject({0xF0, 0x01, 0xF7});
        settle();
        w->Button2Click();
        if (c.save) {
            // The hook stands in for the file dialog: it sets the target file name and returns
            // true as if the user confirmed.
            FileDialog::hook = [&](FileDialog& d) {
                d.FileName = tmp.filePath("take.syx");
                return true;
            };
            w->Button5Click();
        }
        if (c.second) {
            w->Button1Click();
            in.inject({0xF0, 0x02, 0xF7});
            settle();
            w->Button2Click();
        }
        boxes.clear();
        answers = {c.answer};
        EXPECT_EQ(closeBox(), c.closed);
        if (c.asked) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, QString::fromUtf8("Nagranie nie zostało zapisane. Czy chcesz zamknąć program ?"));
            EXPECT_EQ(boxes[0].title, "Parvolin 1.2.2");
            EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_TRUE(settingsStored());
        // Each case builds its own window. Destroying it and clearing the virtual driver lets the
        // next case's addIn start from an empty device list.
        destroyWindow();
        midi::VirtualDriver::instance().clear();
        answers.clear();
    }
}

// No keeps the window open and the recording running, yet the settings are still written. A
// further three-byte message raises recCount to 3, so input is still being recorded after the
// refused close.
TEST_F(MainWindow, CloseWhileRecordingAnsweredNoKeepsRecording) {
    midi::VirtualIn& in = startRecordingOnVirtualIn();
    answers = {IDNO};
    EXPECT_FALSE(closeBox());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Czy chcesz zamknąć program ?");
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->state.recording);
    EXPECT_TRUE(in.isOpen());
    EXPECT_TRUE(settingsStored());  // stored although the window stays open
    in.inject({0xF0, 0x7E, 0xF7});
    settle();
    EXPECT_EQ(w->state.recCount, 3);
}

// Closing while sending is refused with an explanation, and the settings are not written. The
// Zakończ menu command goes through the same guard and shows a second box. After Zatrzymaj stops
// the run, the same command closes the window and stores the settings.
TEST_F(MainWindow, CloseWhileSendingIsRefusedAndSaysWhy) {
    makeWindow();
    // A stalled run: data loaded, no MIDI OUT port chosen.
    w->state.playLength = 10;
    w->state.selectedMidiOut = 0;
    w->Button3Click();
    ASSERT_TRUE(w->state.sending);
    boxes.clear();
    EXPECT_FALSE(closeBox());
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Trwa wysyłanie, najpierw naciśnij Zatrzymaj !");
    EXPECT_EQ(boxes[0].title, "Parvolin 1.2.2");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_FALSE(settingsStored());
    w->Zakocz1->trigger();  // the menu command asks the same guard
    settle();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(boxes.size(), 2u);
    w->Button4Click();
    w->Zakocz1->trigger();
    settle();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(settingsStored());
}

// The clock advances by one per reading. busyWait(100) reads it 101 times, the start plus one per
// elapsed tick, and returns 100. Starting at 0xFFFFFFC0, the count passes the 32-bit wrap after 64
// ticks and still measures 100 elapsed. Zero and negative waits return 0, and no sleep is
// recorded.
TEST_F(MainWindow, BusyWaitSpinsOnTheClockAcrossItsWrap) {
    makeWindow();
    int readings = 0;
    midi::setClock([&] {
        ++readings;
        return now++;
    });
    for (DWORD start : {DWORD{1000}, DWORD{0xFFFFFFC0}}) {
        now = start;
        readings = 0;
        EXPECT_EQ(w->busyWait(100), 100) << start;
        EXPECT_EQ(readings, 101) << start;
    }
    now = 5;
    EXPECT_EQ(w->busyWait(0), 0);
    EXPECT_EQ(w->busyWait(-10), 0);
    EXPECT_TRUE(sleeps.empty());  // it spins, it never sleeps
}

}  // namespace
