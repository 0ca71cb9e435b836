// Loading MIDI files through the main window: their System Exclusive messages
// are what goes to the sending buffer; a broken one is reported and loads nothing.

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "support/WindowTest.h"
#include "ui/Cursor.h"

namespace {

// Returns only complete F0 to F7 messages. A later F0 restarts the start, and an F7 with no start
// is dropped. For F0 43 F0 44 F7 F7 it keeps F0 44 F7, and a trailing F0 7E 01 with no F7 adds
// nothing.
QByteArray completeMessages(const uint8_t* rec, int32_t count) {
    QByteArray out;
    int32_t start = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (rec[i] == 0xF0) start = i;
        if (rec[i] == 0xF7 && start >= 0) {
            out.append(reinterpret_cast<const char*>(rec + start), i - start + 1);
            start = -1;
        }
    }
    return out;
}

class MidiLoadTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(tmp.isValid());
    }
    // Makes the next file dialog return at once with this name and filter entry, without showing
    // it.
    void choose(const QString& name, int entry) {
        FileDialog::hook = [name, entry](FileDialog& d) {
            d.FileName = name;
            d.FilterIndex = entry;
            return true;
        };
    }
    QByteArray loaded() const { return QByteArray(reinterpret_cast<const char*>(w->state.playBuffer.data()), w->state.playLength); }
    // Saves under entry 2 with a bare name and expects the save to add ".mid". The counter gives
    // each round a new name, so no replace question is asked.
    void saveAsMidiAndLoad() {
        const QString name = tmp.filePath(QString("round%1").arg(files++));
        choose(name, 2);
        w->Button5Click();
        choose(name + ".mid", 1);
        w->Button6Click();
    }
    // The file is closed when f leaves scope, so it is complete before any load reads it.
    void writeFile(const QString& name, const QByteArray& bytes) {
        QFile f(tmp.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir tmp;
    int files = 0;
};

TEST_F(MidiLoadTest, ARecordingSavedAsMidiLoadsBackAsItsMessages) {
    auto& dev = addIn("Synth");
    makeWindow();
    w->startRecording();
    std::vector<uint8_t> longMessage(3000, 0x11);
    longMessage.front() = 0xF0;
    longMessage.back() = 0xF7;
    // The third block nests an F0 inside a message, and the fourth is left open, so the recording
    // holds broken framing.
    const std::vector<std::vector<uint8_t>> blocks = {
        {0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7}, longMessage, {0xF0, 0x43, 0xF0, 0x44, 0xF7, 0xF7}, {0xF0, 0x7E, 0x01}};
    for (const auto& b : blocks) {
        now += 250;
        dev.inject(b);
        settle();
    }
    now += 250;
    w->stopRecording();  // reports the broken framing
    settle();
    // Drops the framing report so the final empty check covers only the save and the load.
    boxes.clear();
    // More than 3000 bytes shows the long message was recorded whole.
    ASSERT_GT(w->state.recCount, 3000);
    const QByteArray expected = completeMessages(w->state.recBuffer.data(), w->state.recCount);
    saveAsMidiAndLoad();
    EXPECT_EQ(loaded(), expected);
    EXPECT_EQ(w->statusText(0), QString::asprintf(" Wczytany plik %i bajtów.", int(expected.size())));

    // The largest files: a full recording of the shortest messages, and one of
    // messages of every length up to 300 with a stamp on each block.
    std::vector<uint8_t> shortest, mixed;
    while (shortest.size() < size_t(kMaxRecording)) shortest.insert(shortest.end(), {0xF0, 0xF7});
    // n runs 0 to 299 and back to 0, and each message is n+2 bytes. The loop stops before a
    // message that would pass kMaxRecording. The n & 0x7F filler keeps data bytes below F0; for n
    // = 200 it is 72.
    for (int n = 0; mixed.size() + n + 2 <= size_t(kMaxRecording); n = (n + 1) % 300) {
        mixed.push_back(0xF0);
        mixed.insert(mixed.end(), n, static_cast<uint8_t>(n & 0x7F));
        mixed.push_back(0xF7);
    }
    for (const std::vector<uint8_t>* rec : {&shortest, &mixed}) {
        // Clears stale stamps, then stamps every 2048th byte. At i = 4096 the stamp is 1409, and
        // the slot at recCount gets the closing stamp.
        std::fill(w->state.recTimes.begin(), w->state.recTimes.end(), 0u);
        std::copy(rec->begin(), rec->end(), w->state.recBuffer.begin());
        w->state.recCount = static_cast<int32_t>(rec->size());
        for (int32_t i = 0; i < w->state.recCount; i += 2048) w->state.recTimes[i] = 1000 + i / 10;
        w->state.recTimes[w->state.recCount] = 1000 + w->state.recCount / 10;
        saveAsMidiAndLoad();
        // All messages here are complete, so every recorded byte must come back.
        EXPECT_EQ(w->state.playLength, w->state.recCount);
        EXPECT_TRUE(loaded() == QByteArray(reinterpret_cast<const char*>(w->state.recBuffer.data()), w->state.recCount));
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MidiLoadTest, FilesBeginningAsMidiFilesAreReadAsSuch) {
    makeWindow();
    const QByteArray before = QByteArray::fromHex("F00102F7");
    const QByteArray twoTracks = QByteArray::fromHex(
        "4D546864000000060001000200C0"
        "4D54726B0000000E" "10F00241F7" "10F00243F7" "00FF2F00"
        "4D54726B00000009" "10F00242F7" "00FF2F00");
    struct Row {
        const char* name;
        QByteArray content;
        QByteArray loads;  // empty: refused
    };
    // The loaded order 41, 42, 43 differs from the file, where 43 is in the first track and 42 in
    // the second, so the tracks are interleaved, not appended. "MTh" and a .mid file without the
    // header load as raw bytes, so content decides, not extension.
    const Row rows[] = {
        {"two_tracks.mid", twoTracks, QByteArray::fromHex("F041F7F042F7F043F7")},
        {"short.syx", "MTh", "MTh"},
        {"not_midi.mid", QByteArray::fromHex("F07E00F7"), QByteArray::fromHex("F07E00F7")},
        {"cut.mid", twoTracks.left(twoTracks.size() - 3), QByteArray()},
        {"header_only.mid", "MThd", QByteArray()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        writeFile(r.name, r.content);
        // Preset buffer, position and status, so a refused load can be shown to leave all three
        // untouched.
        std::copy(before.begin(), before.end(), w->state.playBuffer.begin());
        w->state.playLength = static_cast<int32_t>(before.size());
        w->state.playPos = 2;
        w->setStatusText(0, " before");
        boxes.clear();
        choose(tmp.filePath(r.name), 1);
        w->Button6Click();
        // The wait cursor must be gone after both success and refusal.
        EXPECT_EQ(screenCursor(), crDefault);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // The last folder is remembered even when the load is refused.
        EXPECT_EQ(QString::fromStdString(w->state.LastDir), tmp.path());
        if (r.loads.isEmpty()) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, QString::fromUtf8("Nie można odczytać pliku MIDI !"));
            EXPECT_EQ(boxes[0].title, QString::fromUtf8(w->state.appTitle));
            EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
            EXPECT_EQ(loaded(), before);
            EXPECT_EQ(w->state.playPos, 2);
            EXPECT_EQ(w->statusText(0), " before");
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(loaded(), r.loads);
            EXPECT_EQ(w->state.playPos, 0);
            EXPECT_EQ(w->statusText(0), QString::asprintf(" Wczytany plik %i bajtów.", int(r.loads.size())));
        }
    }
}

// More than 1,000,000 bytes of messages: the load ends before the first that
// would not fit whole, and says how many it took.
TEST_F(MidiLoadTest, AMidiFilePastTheLimitLoadsWholeMessagesAndSaysSo) {
    makeWindow();
    QByteArray track;
    // Each message is 99,900 bytes with its F0 and F7. Ten make 999,000; an eleventh would make
    // 1,098,900, past 1,000,000.
    QByteArray message(99900, 0x11);
    message[0] = char(0xF0);
    message[message.size() - 1] = char(0xF7);
    for (int k = 0; k < 12; ++k) {
        // The second byte is the index, so each message differs.
        message[1] = char(k);
        track += QByteArray::fromHex("00F0868C3B") + message.mid(1);  // length 99,899
    }
    track += QByteArray::fromHex("00FF2F00");
    QByteArray file = QByteArray::fromHex("4D546864000000060000000100604D54726B");
    // Appends the track length as four bytes, most significant first.
    for (int shift = 24; shift >= 0; shift -= 8) file += char((track.size() >> shift) & 0xFF);
    writeFile("big.mid", file + track);
    choose(tmp.filePath("big.mid"), 1);
    w->Button6Click();
    EXPECT_EQ(w->state.playLength, 999000);
    EXPECT_EQ(uint8_t(w->state.playBuffer[998999]), 0xF7);
    // 899,100 is 9 × 99,900, where the tenth message begins.
    EXPECT_EQ(uint8_t(w->state.playBuffer[899100]), 0xF0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QString::fromUtf8("Plik MIDI obcięty: wczytano pierwsze 10 komunikatów System Exclusive (999000 bajtów) !"));
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(w->statusText(0), " Wczytany plik 999000 bajtów.");
}

}  // namespace
