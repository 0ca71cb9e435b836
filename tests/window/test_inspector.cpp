// The message inspector window over the real main window: where it opens
// from, how it follows the recording and the loaded file, and what it copies
// and saves of a selected message.

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "support/WindowTest.h"
#include "ui/MessageInspector.h"

namespace {

class InspectorTest : public WindowTest {
protected:
    QString dump() const { return messageInspector->Dump->text(); }
};

TEST_F(InspectorTest, OpensFromTheOptionsMenuAndWatchesOnlyWhileShown) {
    makeWindow();
    EXPECT_FALSE(messageInspector->isVisible());
    w->Podgladkomunikatow1->trigger();
    EXPECT_TRUE(messageInspector->isVisible());
    EXPECT_EQ(messageInspector->windowTitle(), QString::fromUtf8("Podgląd komunikatów"));
    EXPECT_TRUE(messageInspector->Timer->isActive());
    messageInspector->close();
    EXPECT_FALSE(messageInspector->Timer->isActive());  // costs nothing while closed
}

TEST_F(InspectorTest, FollowsTheRecordingWhileItGrowsAndStartsAgainAfterAReset) {
    auto& dev = addIn("Synth");
    makeWindow();
    w->state.BufferSize = 64;  // a buffer comes back full or at an F7
    w->Podgladkomunikatow1Click();
    w->startRecording();
    EXPECT_FALSE(w->optionsEnabled());  // the window stays open while the menu is greyed
    std::vector<uint8_t> block = {0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7, 0xF0, 0x43};
    block.resize(6 + 64, 0x10);  // an open message that fills a buffer
    dev.inject(block);
    settle();
    messageInspector->refresh();
    EXPECT_EQ(messageInspector->Summary->text(), QString::fromUtf8("Komunikatów: 2, bajtów: 70"));
    messageInspector->Lists[0]->select(1);
    EXPECT_EQ(dump(), QString::fromStdString(hexDump(block.data() + 6, 64)));
    EXPECT_TRUE(messageInspector->SaveButton->isEnabled());

    // The open message grows; the selection follows it.
    dev.inject({0x4C, 0x00, 0xF7, 0xF0, 0x7E, 0xF7});
    settle();
    messageInspector->refresh();
    EXPECT_EQ(messageInspector->Summary->text(), QString::fromUtf8("Komunikatów: 3, bajtów: 76"));
    EXPECT_EQ(dump(), QString::fromStdString(hexDump(w->state.recBuffer.data() + 6, 67)));
    EXPECT_EQ(w->state.recBuffer[72], 0xF7);

    w->stopRecording();
    settle();
    w->resetRecording();
    w->startRecording();
    dev.inject({0xF0, 0x01, 0xF7});
    settle();
    messageInspector->refresh();
    EXPECT_EQ(messageInspector->Summary->text(), QString::fromUtf8("Komunikatów: 1, bajtów: 3"));
    EXPECT_EQ(messageInspector->Lists[0]->selected(), -1);  // the selected message is gone with its data
    EXPECT_EQ(dump(), "");
    EXPECT_FALSE(messageInspector->SaveButton->isEnabled());
    w->stopRecording();
    settle();
}

TEST_F(InspectorTest, ShowsTheLoadedFileAndCopiesAndSavesTheSelectedMessage) {
    QTemporaryDir tmp;
    makeWindow();
    QFile in(tmp.filePath("in.syx"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(QByteArray::fromHex("F7F0410102030405060708090A0B0C0D0E0F1011F7F043F7"));
    in.close();
    FileDialog::hook = [&](FileDialog& d) {
        d.FileName = in.fileName();
        return true;
    };
    w->Button6Click();
    w->Podgladkomunikatow1Click();
    messageInspector->Tabs->setCurrentIndex(1);
    EXPECT_EQ(messageInspector->Summary->text(), QString::fromUtf8("Komunikatów: 2, bajtów: 24"));
    messageInspector->Lists[1]->select(1);
    const QString expected =
        "000000  F0 41 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E\n"
        "000010  0F 10 11 F7\n";
    EXPECT_EQ(dump(), expected);
    messageInspector->CopyButton->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);

    struct Row {
        const char* typed;
        int entry;
        const char* written;
    };
    const Row saves[] = {{"one", 1, "one.syx"}, {"two", 2, "two"}, {"three.bin", 1, "three.bin"}};
    for (const Row& r : saves) {
        SCOPED_TRACE(r.typed);
        std::vector<FileDialog> shown;
        FileDialog::hook = [&](FileDialog& d) {
            shown.push_back(d);
            d.FileName = tmp.filePath(r.typed);
            d.FilterIndex = r.entry;
            return true;
        };
        messageInspector->SaveButton->click();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Title, QString::fromUtf8("Zapisz komunikat jako ..."));
        QFile out(tmp.filePath(r.written));
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_EQ(out.readAll(), QByteArray::fromHex("F0410102030405060708090A0B0C0D0E0F1011F7"));
    }
    EXPECT_TRUE(boxes.empty());

    // A file there already is replaced only after a Yes, "Nie" being the default.
    FileDialog::hook = [&](FileDialog& d) {
        d.FileName = tmp.filePath("one");
        d.FilterIndex = 1;
        return true;
    };
    answers = {IDNO};
    QFile(tmp.filePath("one.syx")).resize(0);
    messageInspector->SaveButton->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("Plik one.syx już istnieje. Czy chcesz go zastąpić ?"));
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_EQ(QFileInfo(tmp.filePath("one.syx")).size(), 0);
    boxes.clear();

    // A folder that cannot take the file is reported as the main window does.
    FileDialog::hook = [&](FileDialog& d) {
        d.FileName = tmp.filePath("missing/one.syx");
        return true;
    };
    messageInspector->SaveButton->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("Nie można zapisać pliku !"));
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
}

// The dump and the copy are the selected row's bytes of the data now loaded,
// never those of the file loaded before.
TEST_F(InspectorTest, TheDumpFollowsTheSelectedRowIntoEachNewLoad) {
    QTemporaryDir tmp;
    makeWindow();
    auto load = [&](const char* hex) {
        const QString name = tmp.filePath(QString("f%1.syx").arg(w->state.playGeneration));
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex(hex));
        f.close();
        w->openFile(name);
        messageInspector->refresh();
    };
    load("F0410102030405060708090A0B0C0D0E0F10111213F7F07E01F7");
    w->Podgladkomunikatow1Click();
    messageInspector->Tabs->setCurrentIndex(1);
    messageInspector->Lists[1]->select(0);
    ASSERT_EQ(messageInspector->Dump->length(), 22);

    struct Step {
        const char* hex;  // the next file
        const char* dump;
    };
    const Step steps[] = {
        {"F043F7F07E7F0601F7", "000000  F0 43 F7\n"},
        {"F0430102030405060708090A0B0C0D0E0F10111213141516F7",
         "000000  F0 43 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E\n000010  0F 10 11 12 13 14 15 16 F7\n"},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.hex);
        load(st.hex);
        EXPECT_EQ(messageInspector->selectedRow(), 0);
        EXPECT_EQ(dump(), st.dump);
        messageInspector->CopyButton->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), st.dump);
    }
}

}  // namespace
