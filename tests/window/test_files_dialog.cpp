// The save and open commands through Qt's own file dialog, driven as a user
// would: the entries shown, the one picked, a name typed.

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "support/WindowTest.h"

namespace {

struct SeenDialog {
    QString title;
    QString directory;
    QStringList entries;  // as the type box shows them
    QString selectedEntry;
};

class FileDialogTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(tmp.isValid());
        makeWindow();
    }

    // When the next file dialog shows, note what it shows, pick filter entry
    // `entry` (0 = leave it), type `name` and press the accept button. A dialog
    // that will not close is cancelled, with any box it raised, so a failing
    // test cannot hang.
    void answerDialog(int entry, const QString& name) {
        poll = std::make_unique<QTimer>();
        poll->setInterval(20);
        QObject::connect(poll.get(), &QTimer::timeout, [this, entry, name] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            poll->stop();
            auto* types = d->findChild<QComboBox*>("fileTypeCombo");
            seen.title = d->windowTitle();
            seen.directory = d->directory().absolutePath();
            for (int i = 0; types && i < types->count(); ++i) seen.entries << types->itemText(i);
            seen.selectedEntry = types ? types->currentText() : QString();
            if (entry > 0) d->selectNameFilter(d->nameFilters().value(entry - 1));
            d->findChild<QLineEdit*>("fileNameEdit")->setText(name);
            QTimer::singleShot(3000, d, [] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* open = qobject_cast<QDialog*>(top); open && open->isVisible()) open->reject();
            });
            QMetaObject::invokeMethod(d, "accept");
        });
        poll->start();
    }

    QTemporaryDir tmp;
    std::unique_ptr<QTimer> poll;
    SeenDialog seen;
};

TEST_F(FileDialogTest, SaveAsMidiFileByPickingItsEntry) {
    const uint8_t bytes[] = {0xF0, 0x41, 0xF7};
    std::copy(std::begin(bytes), std::end(bytes), w->state.recBuffer.begin());
    w->state.recCount = 3;
    w->state.recTimes[0] = 5000;
    w->state.recTimes[3] = 5600;
    w->SaveDialog1.InitialDir = tmp.path();
    answerDialog(2, "dump");

    w->Button5Click();

    EXPECT_EQ(seen.title, QString::fromUtf8("Zapisz jako ..."));
    EXPECT_EQ(seen.directory, tmp.path());
    EXPECT_EQ(seen.entries, (QStringList{"System Exclusive (*.syx)", "Midi File (*.mid)", "Wszystkie pliki (*.*)"}));
    EXPECT_EQ(seen.selectedEntry, "System Exclusive (*.syx)");
    EXPECT_EQ(w->SaveDialog1.FilterIndex, 2);
    EXPECT_EQ(w->SaveDialog1.FileName, tmp.filePath("dump.mid"));
    QFile f(tmp.filePath("dump.mid"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("MThd"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FileDialogTest, OpenTakesAFileWithoutExtensionUnderTheAllFilesEntry) {
    QFile f(tmp.filePath("plain"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xF0\x01\xF7");
    f.close();
    w->OpenDialog1.InitialDir = tmp.path();
    answerDialog(2, "plain");

    w->Button6Click();

    EXPECT_EQ(seen.title, QString::fromUtf8("Wczytaj plik System Exclusive ..."));
    EXPECT_EQ(seen.entries, (QStringList{"System Exclusive (*.syx)", "Wszystkie pliki (*.*)"}));
    EXPECT_EQ(w->OpenDialog1.FileName, tmp.filePath("plain"));
    EXPECT_EQ(w->OpenDialog1.FilterIndex, 2);
    EXPECT_EQ(w->state.playLength, 3);
    EXPECT_EQ(w->state.LastDir, tmp.path().toStdString());
}

// Qt's dialog asks nothing about a name typed whole; the program asks once,
// with "Nie" as the default, whether the extension was typed or completed.
TEST_F(FileDialogTest, ReplacingAFileIsOneQuestionWithNoAsTheDefault) {
    w->state.recBuffer[0] = 0xF0;
    w->state.recBuffer[1] = 0xF7;
    w->state.recCount = 2;
    w->SaveDialog1.InitialDir = tmp.path();
    const QString target = tmp.filePath("dump.syx");
    for (const char* typed : {"dump.syx", "dump"}) {
        SCOPED_TRACE(typed);
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("OLD");
        old.close();
        boxes.clear();
        answers = {IDNO};
        answerDialog(1, typed);

        w->Button5Click();

        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QString::fromUtf8("Plik dump.syx już istnieje. Czy chcesz go zastąpić ?"));
        EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "OLD");
        old.close();
    }

    // The box itself: Enter keeps the file.
    TForm1::messageBoxHook = nullptr;
    QString defaultButton;
    withModal([&] { EXPECT_EQ(w->messageBox("?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDNO); },
              [&](QDialog* d) {
                  auto* box = qobject_cast<QMessageBox*>(d);
                  defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
                  QTest::keyClick(box, Qt::Key_Return);
              });
    EXPECT_EQ(defaultButton, "&No");
}

}  // namespace
