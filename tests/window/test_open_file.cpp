// Opening a file without the open dialog: the only argument of the program,
// as a file manager starts it, and a file dropped onto the window. Both load
// as "&Otwórz plik..." loads the file chosen in its dialog.

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <fstream>
#include <string>
#include <vector>

#include "ui/Texts.h"
#include "support/WindowTest.h"
#include "ui/Forms.h"

namespace {

class OpenFile : public WindowTest {
protected:
    QString write(const QString& name, const QByteArray& data) {
        QFile f(tmp.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    }
    // What a drag of these URLs answers on entering the window, and the drop.
    bool enters(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent e(QPoint(300, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        e.ignore();
        QCoreApplication::sendEvent(w, &e);
        return e.isAccepted();
    }
    // As a drag ends: it enters, and is dropped.
    void drop(const QList<QUrl>& urls) {
        enters(urls);
        QMimeData data;
        data.setUrls(urls);
        QDropEvent e(QPointF(300, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    QByteArray loaded() const {
        return QByteArray(reinterpret_cast<const char*>(w->state.playBuffer.data()), w->state.playLength);
    }
    QTemporaryDir tmp;
};

TEST_F(OpenFile, TheOnlyArgumentOpensWhenItNamesAFileAndNoCommand) {
    const QString syx = write("a.syx", "\xF0\x01\xF7");
    write("list", "\xF0\x02\xF7");
    write("-take.syx", "\xF0\x03\xF7");
    write("--help", "\xF0\x04\xF7");
    const std::string latin1 = "lat\xE9.syx";  // a name that is no UTF-8
    std::ofstream(tmp.path().toStdString() + "/" + latin1) << "\xF0\x05\xF7";
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    const std::string path = syx.toStdString();
    struct Case {
        std::vector<std::string> arguments;
        bool window;
        std::string opened;
    };
    const Case table[] = {
        {{"parvolin"}, true, ""},
        {{"parvolin", path}, true, path},
        {{"parvolin", "a.syx"}, true, "a.syx"},
        {{"parvolin", "list"}, false, ""},  // the command, though a file has its name
        {{"parvolin", "./list"}, true, "./list"},
        {{"parvolin", "--", "list"}, true, "list"},
        {{"parvolin", "send"}, false, ""},
        {{"parvolin", "record"}, false, ""},
        {{"parvolin", "loopback"}, false, ""},
        {{"parvolin", "missing.syx"}, false, ""},  // the command line says so
        {{"parvolin", tmp.path().toStdString()}, false, ""},  // a folder
        {{"parvolin", "--help"}, false, ""},
        {{"parvolin", "--", "--help"}, true, "--help"},
        {{"parvolin", "-take.syx"}, true, "-take.syx"},
        {{"parvolin", "--", "-take.syx"}, true, "-take.syx"},
        {{"parvolin", latin1}, true, latin1},
        {{"parvolin", path, path}, false, ""},
        {{"parvolin", "-platform", "xcb"}, true, ""},
        {{"parvolin", "-platform", "offscreen", "-style=fusion", "a.syx"}, true, "a.syx"},
        {{"parvolin", "--platform", "xcb", "-reverse"}, true, ""},
        {{"parvolin", "-platform", "xcb", "list"}, false, ""},
    };
    for (const Case& c : table) {
        std::string joined;
        for (const auto& a : c.arguments) joined += a + " ";
        SCOPED_TRACE(joined);
        const StartChoice start = chooseStart(c.arguments);
        EXPECT_EQ(start.window, c.window);
        EXPECT_EQ(start.file, c.opened);
    }
    QDir::setCurrent(before);
}

TEST_F(OpenFile, LoadsAsTheOpenButtonDoesWithItsErrors) {
    makeWindow();
    const QString syx = write("a.syx", QByteArray::fromHex("F0430102F7"));
    w->openFile(syx);
    EXPECT_EQ(loaded(), QByteArray::fromHex("F0430102F7"));
    EXPECT_EQ(w->statusText(0), loadedFileText(5));
    EXPECT_EQ(QString::fromStdString(w->state.LastDir), QDir::toNativeSeparators(tmp.path()));
    EXPECT_TRUE(boxes.empty());

    // A MIDI file that does not parse: refused with the open button's box, the loaded data kept.
    w->openFile(write("broken.mid", "MThd\x00\x00\x00\x06"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("Nie można odczytać pliku MIDI !"));
    EXPECT_EQ(loaded(), QByteArray::fromHex("F0430102F7"));

    // By its name's bytes, which are no UTF-8, as the program's argument gives them.
    const std::string latin1 = tmp.path().toStdString() + "/lat\xE9.syx";
    std::ofstream(latin1) << "\xF0\x44\xF7";
    w->openPath(latin1);
    EXPECT_EQ(loaded(), QByteArray::fromHex("F044F7"));
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(OpenFile, OneLocalFileDroppedOntoTheWindowIsLoaded) {
    addIn("Synth");
    makeWindow();
    const QUrl a = QUrl::fromLocalFile(write("a.syx", QByteArray::fromHex("F07E7F0601F7")));
    const QUrl b = QUrl::fromLocalFile(write("b.syx", QByteArray::fromHex("F043F7")));
    EXPECT_TRUE(enters({a}));
    EXPECT_FALSE(enters({a, b}));
    EXPECT_FALSE(enters({QUrl("https://example.org/a.syx")}));
    drop({a, b});
    EXPECT_EQ(w->state.playLength, 0);
    drop({a});
    EXPECT_EQ(loaded(), QByteArray::fromHex("F07E7F0601F7"));

    // While recording the open button is locked, and so is the drop.
    w->state.selectedMidiIn = 1;
    w->startRecording();
    ASSERT_TRUE(w->state.recording);
    EXPECT_FALSE(enters({b}));
    drop({b});
    EXPECT_EQ(loaded(), QByteArray::fromHex("F07E7F0601F7"));
    w->stopRecording();
    drop({b});
    EXPECT_EQ(loaded(), QByteArray::fromHex("F043F7"));
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
