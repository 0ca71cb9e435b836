// Saving the recording and loading a file through the main window, with
// scripted file dialogs on real files.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <map>
#include <thread>

#include "support/WindowTest.h"
#include "ui/Cursor.h"
#include "ui/Widgets.h"

namespace {

// The error text shared by every failed save below.
const QString kCannotSave = QString::fromUtf8("Nie można zapisać pliku !");

// F0 41 F7 F0 42 F7 stamped at 5,000 ms and stopped at 5,600 ms, and its file.
const std::vector<uint8_t> kTwoMessages = {0xF0, 0x41, 0xF7, 0xF0, 0x42, 0xF7};
// Keys are positions in recTimes; the stop time sits at position 6, one past the last byte.
const std::map<int, uint32_t> kTwoMessagesStamps = {{0, 5000}, {6, 5600}};
// The exact bytes a MIDI export of kTwoMessages must write, compared whole.
const QByteArray kTwoMessagesFile = QByteArray::fromHex(
    "4D546864000000060000000100C04D54726B0000001E"
    "00FF510307A12000FF580404021808"
    "00F00241F773F00242F7"
    "8140FF2F00");

QByteArray contentOf(const QString& path) {
    QFile f(path);
    // The marker makes a missing file differ from any expected content, even an empty one.
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // ASSERT here leaves only this helper; the calling test goes on after a failure.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Lists files only, hidden ones included, at any depth, relative and sorted, so empty folders such
// as my.data never appear.
QStringList filesUnder(const QString& dir) {
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(dir).relativeFilePath(it.next());
    found.sort();
    return found;
}

class FilesTest : public WindowTest {
protected:
    // The base SetUp runs first, and the window is made only once the temporary folder exists.
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(tmp.isValid());
        makeWindow();
    }

    QString path(const QString& name) const { return tmp.filePath(name); }

    // Fills the window's state as a recording would: all stamps cleared, bytes copied, count set,
    // stamps placed. The bytes must fit recBuffer and every stamp key must lie within recTimes.
    void record(const std::vector<uint8_t>& bytes, const std::map<int, uint32_t>& stamps) {
        std::fill(w->state.recTimes.begin(), w->state.recTimes.end(), 0u);
        std::copy(bytes.begin(), bytes.end(), w->state.recBuffer.begin());
        w->state.recCount = static_cast<int32_t>(bytes.size());
        for (auto [i, t] : stamps) w->state.recTimes[i] = t;
    }
    // recBuffer is larger than the recording, so only the first recCount bytes are taken.
    QByteArray recorded() const {
        return QByteArray(reinterpret_cast<const char*>(w->state.recBuffer.data()), w->state.recCount);
    }
    QByteArray loaded() const {
        return QByteArray(reinterpret_cast<const char*>(w->state.playBuffer.data()), w->state.playLength);
    }

    // The user picks name under filter entry `entry` in the next dialogs;
    // each dialog is kept as it was shown.
    void choose(const QString& name, int entry = 1) {
        // Each dialog is copied before it is filled, so shown keeps the title and name the program
        // set; returning true stands for OK.
        FileDialog::hook = [this, name, entry](FileDialog& d) {
            shown.push_back(d);
            d.FileName = name;
            d.FilterIndex = entry;
            return true;
        };
    }
    void cancelDialogs() {
        // Returning false stands for Cancel, and the dialog is still recorded.
        FileDialog::hook = [this](FileDialog& d) {
            shown.push_back(d);
            return false;
        };
    }
    // Checks both the window's own cursor state and Qt's override cursor, so a busy cursor must be
    // undone on every path.
    void expectCursorReleased() {
        EXPECT_EQ(screenCursor(), crDefault);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }

    QTemporaryDir tmp;
    std::vector<FileDialog> shown;
};

// The fixture's window has recorded nothing, so saving must show no dialog, write no file and
// leave LastDir as it was.
TEST_F(FilesTest, SaveWithNothingRecordedShowsNoDialog) {
    w->state.LastDir = "/before";
    choose(path("dump.syx"));
    w->Button5Click();
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(filesUnder(tmp.path()).isEmpty());
    EXPECT_EQ(w->state.LastDir, "/before");
}

TEST_F(FilesTest, SavedNameAndFormatFollowTheTypedNameAndTheFilterEntry) {
    struct Row {
        const char* typed;
        int entry;
        const char* written;
        bool midi;
    };
    const Row rows[] = {
        {"dump", 1, "dump.syx", false},
        {"dump", 2, "dump.mid", true},
        {"dump", 3, "dump", false},
        {"dump.MID", 1, "dump.MID", true},
        {"dump.syx", 2, "dump.syx", false},
        {"dump.txt", 3, "dump.txt", false},
        {"my.data/dump", 2, "my.data/dump.mid", true},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.typed) + " entry " + std::to_string(r.entry));
        // A folder per row, so that filesUnder sees only this row's file.
        const QString dir = path(QString("row%1").arg(n++));
        ASSERT_TRUE(QDir().mkpath(dir + "/my.data"));
        const QString typed = dir + "/" + r.typed;
        const QString written = dir + "/" + r.written;
        // The target exists already, longer than what replaces it.
        writeFile(written, QByteArray(500, 'x'));
        record(kTwoMessages, kTwoMessagesStamps);
        shown.clear();
        boxes.clear();
        choose(typed, r.entry);

        w->Button5Click();  // a name that exists is replaced after a Yes

        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Title, QString::fromUtf8("Zapisz jako ..."));
        // The save dialog opens with no name filled in.
        EXPECT_EQ(shown[0].FileName, QString());
        EXPECT_EQ(filesUnder(dir), QStringList{r.written});
        EXPECT_EQ(contentOf(written), r.midi ? kTwoMessagesFile : recorded());
        EXPECT_EQ(w->SaveDialog1.FileName, written);
        // LastDir becomes the absolute folder of the typed path, for example rowN/my.data for
        // "my.data/dump".
        EXPECT_EQ(QString::fromStdString(w->state.LastDir), QFileInfo(typed).absolutePath());
        // The export rewrites the stamps in place; a raw save leaves them.
        EXPECT_EQ(w->state.recTimes[1], r.midi ? 5100u : 0u);
        // The only box is the question about replacing.
        EXPECT_EQ(boxes.size(), 1u);
        expectCursorReleased();
    }
}

TEST_F(FilesTest, SaveAsksOnceBeforeReplacingAnyFileKeepingItByDefault) {
    struct Row {
        const char* typed;
        int entry;
        const char* written;
        int answer;
        bool asked;
        bool replaced;
    };
    // The question names the final file, extension included, and No keeps the old one; "other"
    // finds nothing, so it is written without asking.
    const Row rows[] = {
        {"dump", 1, "dump.syx", IDNO, true, false},
        {"dump", 2, "dump.mid", IDNO, true, false},
        {"dump", 1, "dump.syx", IDYES, true, true},
        {"dump.syx", 1, "dump.syx", IDNO, true, false},  // typed whole: the same question
        {"dump.syx", 2, "dump.syx", IDYES, true, true},
        {"other", 1, "other.syx", IDNO, false, true},  // nothing there to replace
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.typed) + " entry " + std::to_string(r.entry) + " answer " +
                     std::to_string(r.answer));
        const QString written = path(r.written);
        // Both old files are restored and other.syx is removed before each row, so every row
        // starts alike.
        for (const QString& old : {path("dump.syx"), path("dump.mid")}) writeFile(old, "OLD");
        QFile::remove(path("other.syx"));
        record(kTwoMessages, kTwoMessagesStamps);
        boxes.clear();
        // The queued reply answers the next message box.
        answers = {r.answer};
        w->state.LastDir = "/before";
        choose(path(r.typed), r.entry);

        w->Button5Click();

        if (r.asked) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, QString::fromUtf8("Plik %1 już istnieje. Czy chcesz go zastąpić ?")
                                         .arg(QFileInfo(written).fileName()));
            EXPECT_EQ(boxes[0].title, "Parvolin 1.2.2");
            // MB_DEFBUTTON2 makes No, the second button, the default.
            EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(contentOf(written) == "OLD", !r.replaced);
        EXPECT_EQ(w->state.LastDir, r.replaced ? tmp.path().toStdString() : "/before");
        EXPECT_EQ(w->state.recTimes[1], 0u);  // not even the export's rewrite of the stamps
        answers.clear();
    }
    // No other file, such as a leftover temporary one, remains after all rows.
    EXPECT_EQ(filesUnder(tmp.path()), (QStringList{"dump.mid", "dump.syx", "other.syx"}));
}

TEST_F(FilesTest, RawSaveThenLoadGivesTheSameBytes) {
    std::vector<uint8_t> bytes(3000);
    // i * 7 wraps modulo 256, so every byte value occurs and a misplaced byte would show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    record(bytes, {{0, 5000}, {3000, 6000}});
    choose(path("all.syx"));
    w->Button5Click();

    // Non-zero values set beforehand, so that the load's reset of each is visible.
    w->state.playPos = 17;
    w->state.playRate = 99.0f;
    w->setStatusText(1, QString::fromUtf8("12 bajtów/sek. (0.0 KB/s)"));
    w->state.LastDir.clear();
    w->Button6Click();

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Title, QString::fromUtf8("Wczytaj plik System Exclusive ..."));
    EXPECT_EQ(w->state.playLength, 3000);
    EXPECT_EQ(loaded(), recorded());
    EXPECT_EQ(w->state.playPos, 0);
    EXPECT_EQ(w->state.playRate, 0.0f);
    EXPECT_EQ(w->statusText(0), QString::fromUtf8(" Wczytany plik 3000 bajtów."));
    EXPECT_EQ(w->statusText(1), QString());
    EXPECT_EQ(QString::fromStdString(w->state.LastDir), tmp.path());
    expectCursorReleased();

    // The open dialog offers the file chosen last again.
    w->Button6Click();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].FileName, path("all.syx"));
}

// The sizes include the empty file, one byte, the limit exactly and a file half again over it;
// only a cut file brings a box.
TEST_F(FilesTest, LoadTakesAtMostOneMillionBytes) {
    const int sizes[] = {0, 1, 1000000, 1500000};
    for (int size : sizes) {
        SCOPED_TRACE(size);
        QByteArray content(size, 0);
        // The pattern repeats every 251 bytes, so a shifted copy would differ.
        for (int i = 0; i < size; ++i) content[i] = static_cast<char>(i % 251);
        const QString name = path(QString("f%1.syx").arg(size));
        writeFile(name, content);
        // A value that a zero-byte load must overwrite with 0.
        w->state.playLength = 12345;
        boxes.clear();
        choose(name);

        w->Button6Click();

        const int expected = std::min(size, 1000000);
        EXPECT_EQ(w->state.playLength, expected);
        EXPECT_EQ(loaded(), content.left(expected));
        EXPECT_EQ(w->statusText(0), QString::asprintf(" Wczytany plik %i bajtów.", expected));
        if (size > 1000000) {  // a cut file says so, and where it was cut
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, QString::fromUtf8("Plik obcięty: wczytano pierwsze 1000000 bajtów !"));
            EXPECT_EQ(boxes[0].title, "Parvolin 1.2.2");
            EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONINFORMATION);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        expectCursorReleased();
    }
}

// The file is sparse, so it takes no real space; where resize fails the test is skipped.
TEST_F(FilesTest, LoadOfAFileBeyondFourGigabytesTakesItsFirstMillionBytes) {
    // A size that is 10 modulo 2^32 must not be taken for 10 bytes.
    const QString name = path("huge.syx");
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    if (!f.resize((qint64(1) << 32) + 10)) GTEST_SKIP() << "no sparse files here";
    f.close();
    choose(name);
    w->Button6Click();
    EXPECT_EQ(w->state.playLength, 1000000);
    EXPECT_EQ(w->statusText(0), QString::fromUtf8(" Wczytany plik 1000000 bajtów."));
}

// Makes a reader blocked in opening the pipe go on, should one ever wait there.
class PipeWriter {
public:
    // Opening a FIFO for writing with O_NONBLOCK fails until some reader has it open, so the
    // thread retries every 20 ms, about three seconds in all. A success releases the reader's
    // open, and the close that follows makes the reader see end of file.
    explicit PipeWriter(const QString& fifo)
        : thread_([this, name = QFile::encodeName(fifo)] {
              for (int i = 0; i < 150 && !stop_; ++i) {
                  const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) {
                      ::close(fd);
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    // stop_ ends the retries after at most one more sleep, so the join does not wait out all of
    // them.
    ~PipeWriter() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Each name fails in its own way: the file is gone, the folder is the root, a FIFO, a link to a
// FIFO, a folder, or a file that opens but cannot be read. Each keeps the old data, yet LastDir
// still takes the chosen file's folder.
TEST_F(FilesTest, LoadThatCannotReadItsFileSaysSoAndKeepsTheOldData) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.syx")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path("pipe.syx"), path("link-to-pipe.syx")));
    ASSERT_TRUE(QDir().mkpath(path("folder.syx")));
    const std::pair<QString, std::string> cases[] = {
        {path("gone.syx"), tmp.path().toStdString()},
        {"/parvolin-no-such-file.syx", "/"},
        {path("pipe.syx"), tmp.path().toStdString()},
        {path("link-to-pipe.syx"), tmp.path().toStdString()},
        {path("folder.syx"), tmp.path().toStdString()},
        {"/proc/self/mem", "/proc/self"},  // opens, but its first byte cannot be read
    };
    for (const auto& [name, folder] : cases) {
        SCOPED_TRACE(name.toStdString());
        // Values set beforehand, so that any change by the failed load shows.
        w->state.playBuffer[0] = 0x42;
        w->state.playLength = 5;
        w->state.playPos = 2;
        w->state.playRate = 3.0f;
        w->setStatusText(0, " before");
        w->setStatusText(1, " rate");
        boxes.clear();
        choose(name);

        {
            // Started before the click and joined after it, so a load blocked in opening the FIFO
            // is released.
            PipeWriter unblock(path("pipe.syx"));
            w->Button6Click();
        }

        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QString::fromUtf8("Nie można wczytać pliku !"));
        EXPECT_EQ(boxes[0].title, "Parvolin 1.2.2");
        EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
        EXPECT_EQ(w->state.LastDir, folder);
        EXPECT_EQ(w->state.playBuffer[0], 0x42);
        EXPECT_EQ(w->state.playLength, 5);
        EXPECT_EQ(w->state.playPos, 2);
        EXPECT_EQ(w->state.playRate, 3.0f);
        EXPECT_EQ(w->statusText(0), " before");
        EXPECT_EQ(w->statusText(1), " rate");
        expectCursorReleased();
    }
}

// Yes to the question is followed by the error box. The FIFO must stay a FIFO, and the link must
// stay a link.
TEST_F(FilesTest, SaveOntoAPipeIsRefusedAndLeavesThePipe) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.syx")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path("pipe.syx"), path("link.mid")));
    for (const char* name : {"pipe.syx", "link.mid"}) {
        SCOPED_TRACE(name);
        record(kTwoMessages, kTwoMessagesStamps);
        boxes.clear();
        choose(path(name));

        w->Button5Click();  // after a Yes to the replace question

        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].text, kCannotSave);
        EXPECT_EQ(boxes[1].type, MB_OK | MB_ICONERROR);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path("pipe.syx")).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_TRUE(QFileInfo(path("link.mid")).isSymLink());
        expectCursorReleased();
    }
}

// The link is saved through, so its target gets the new bytes while the link itself stays; loading
// through it brings no box.
TEST_F(FilesTest, LinksToPlainFilesAreSavedThroughAndLoaded) {
    writeFile(path("real.syx"), "OLD");
    ASSERT_TRUE(QFile::link(path("real.syx"), path("link.syx")));
    record(kTwoMessages, kTwoMessagesStamps);
    choose(path("link.syx"));
    w->Button5Click();
    ASSERT_EQ(boxes.size(), 1u);  // the replace question, answered Yes
    boxes.clear();
    EXPECT_TRUE(QFileInfo(path("link.syx")).isSymLink());
    EXPECT_EQ(contentOf(path("real.syx")), recorded());
    w->Button6Click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(loaded(), recorded());
}

// Cancelling both dialogs leaves the state, the folder and the stamps as they were, with no box
// shown.
TEST_F(FilesTest, CancelledDialogsChangeNothing) {
    record(kTwoMessages, kTwoMessagesStamps);
    w->state.LastDir = "/before";
    w->state.playLength = 5;
    cancelDialogs();

    w->Button5Click();
    w->Button6Click();

    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(w->state.LastDir, "/before");
    EXPECT_EQ(w->state.playLength, 5);
    EXPECT_EQ(w->state.recTimes[1], 0u);
    EXPECT_TRUE(filesUnder(tmp.path()).isEmpty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FilesTest, LoadDrawsTheSendingViewAtOnce) {
    w->show();
    // Pending events are handled before the test, so any paint that is seen comes from the load
    // itself.
    settle();
    writeFile(path("a.syx"), QByteArray(700, 0x11));
    std::vector<int32_t> paintedWith;
    auto paint = w->PaintBox2->OnPaint;
    // Wraps the existing paint handler to note the length at each paint, then draws as before.
    w->PaintBox2->OnPaint = [&](QPainter& p) {
        paintedWith.push_back(w->state.playLength);
        paint(p);
    };
    choose(path("a.syx"));

    w->Button6Click();  // no events handled before the check

    ASSERT_FALSE(paintedWith.empty());
    // Since no events are handled, the view must be painted within Button6Click, and with the new
    // length.
    EXPECT_EQ(paintedWith.back(), 700);
}

// With the folder missing, there is no question, only the error. The stamps are untouched even for
// .mid, and LastDir still becomes the missing folder.
TEST_F(FilesTest, SaveThatCannotCreateItsFileSaysSo) {
    for (const char* name : {"missing/dump.syx", "missing/dump.mid"}) {
        SCOPED_TRACE(name);
        record(kTwoMessages, kTwoMessagesStamps);
        const auto timesBefore = w->state.recTimes;
        boxes.clear();
        choose(path(name));

        w->Button5Click();

        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, kCannotSave);
        EXPECT_EQ(boxes[0].title, QString::fromUtf8("Parvolin 1.2.2"));
        EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
        EXPECT_TRUE(w->state.recTimes == timesBefore);
        EXPECT_EQ(QString::fromStdString(w->state.LastDir), path("missing"));
        EXPECT_TRUE(filesUnder(tmp.path()).isEmpty());
        expectCursorReleased();
    }
}

// Files of this process cannot grow beyond `bytes` while it lives.
class FileSizeLimit {
public:
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process. Only the soft limit is lowered, and the destructor restores both.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = old_;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }

private:
    rlimit old_{};
    void (*oldSignal_)(int) = nullptr;
};

// 80000 bytes cannot fit under the 4096-byte limit, so the save fails after Yes to the question.
// The old content stays, and no other file is left behind.
TEST_F(FilesTest, SaveThatCannotFinishKeepsTheOldFileAndSaysSo) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 20000; ++i) bytes.insert(bytes.end(), {0xF0, 0x41, 0x10, 0xF7});
    for (const char* name : {"good.syx", "good.mid"}) {
        SCOPED_TRACE(name);
        writeFile(path(name), "GOOD");
        record(bytes, {{0, 5000}, {static_cast<int>(bytes.size()), 6000}});
        boxes.clear();
        choose(path(name));
        {
            FileSizeLimit limit(4096);
            w->Button5Click();  // after a Yes to the replace question
        }
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].text, kCannotSave);
        EXPECT_EQ(boxes[1].type, MB_OK | MB_ICONERROR);
        EXPECT_EQ(contentOf(path(name)), "GOOD");
        expectCursorReleased();
    }
    EXPECT_EQ(filesUnder(tmp.path()), (QStringList{"good.mid", "good.syx"}));
}

}  // namespace
