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
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    struct Case {
        QStringList arguments;
        QString opened;
    };
    const Case table[] = {
        {{"parvolin"}, ""},
        {{"parvolin", syx}, syx},
        {{"parvolin", "a.syx"}, "a.syx"},
        {{"parvolin", "list"}, ""},  // the command, though a file has its name
        {{"parvolin", "./list"}, "./list"},
        {{"parvolin", "send"}, ""},
        {{"parvolin", "record"}, ""},
        {{"parvolin", "loopback"}, ""},
        {{"parvolin", "missing.syx"}, ""},
        {{"parvolin", tmp.path()}, ""},  // a folder
        {{"parvolin", "--help"}, ""},
        {{"parvolin", syx, syx}, ""},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(fileToOpen(c.arguments), c.opened);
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
