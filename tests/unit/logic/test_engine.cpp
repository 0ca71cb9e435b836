// The engine's recorder, sender and file logic on virtual devices, told to a
// face that only notes the events: what the logic does whatever face shows it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/Sleep.h"
#include "engine/Engine.h"
#include "files/FileNames.h"
#include "midi/PortLayer.h"
#include "midi/drivers/VirtualDriver.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each event as one line, in the order told.
class NotedFace final : public Frontend {
public:
    // Each note is appended in call order. The tests clear it between cases so that only() sees
    // just the events of the current case.
    std::vector<std::string> events;
    // This is what confirmReplace returns. It is false by default, so a save that needs the face's
    // consent declines unless a test sets it.
    bool replaceAnswer = false;

    // Notes the run as "start sending", "end recording" and so on, so tests can check where each
    // run begins and ends among the other events.
    void runChanged(Run run, bool running) override {
        note(std::string(running ? "start " : "end ") + name(run));
    }
    void meterStarted(Run run) override { note(std::string("meter ") + name(run)); }
    void recorded(int32_t count) override { note("recorded " + std::to_string(count)); }
    void sent(int32_t bytes, int32_t total) override {
        note("sent " + std::to_string(bytes) + "/" + std::to_string(total));
    }
    // Builds lines such as "loaded 4" for a raw file, "loaded 6 midi 1" for a MIDI file with one
    // message, or "loaded N cut" when the data was cut to fit.
    void loaded(const Loaded& l) override {
        note("loaded " + std::to_string(l.length) + (l.midiFile ? " midi " + std::to_string(l.messages) : "") +
             (l.cut ? " cut" : ""));
    }
    void lost(Run run, const Loss& loss) override {
        note(std::string("lost ") + name(run) + " " + std::to_string(loss.bytes) + " " + std::to_string(loss.xruns));
    }
    // Appends the digit of each flag that is set, so only e3 gives "framing 3", and no flags gives
    // "framing " with a trailing space.
    void framingFaulty(bool e1, bool e2, bool e3) override {
        note(std::string("framing ") + (e1 ? "1" : "") + (e2 ? "2" : "") + (e3 ? "3" : ""));
    }
    // The enum is written as its number. problemEvent builds the same text, so tests compare lines
    // rather than enums.
    void problem(Problem p) override { note("problem " + std::to_string(static_cast<int>(p))); }
    // Only the file name part is noted, so the expected line does not depend on the temporary
    // directory's path.
    bool confirmReplace(const QString& fileName) override {
        note("replace? " + QFileInfo(fileName).fileName().toStdString());
        return replaceAnswer;
    }

    // The events of these kinds (their first word), in order.
    std::vector<std::string> only(std::initializer_list<const char*> kinds) const {
        // The result keeps the order in which events were told, not the order of kinds. A kind
        // matches its exact word or that word followed by a space, so "end" does not match a
        // longer first word.
        std::vector<std::string> v;
        for (const std::string& e : events)
            for (const char* k : kinds)
                if (e.rfind(std::string(k) + " ", 0) == 0 || e == k) v.push_back(e);
        return v;
    }

private:
    static const char* name(Run run) { return run == Run::Recording ? "recording" : "sending"; }
    void note(std::string e) { events.push_back(std::move(e)); }
};

// Gives the same text NotedFace::problem notes, for building expected event lists.
std::string problemEvent(Problem p) { return "problem " + std::to_string(static_cast<int>(p)); }

class EngineTest : public ::testing::Test {
protected:
    // Only the virtual driver is in use. The clock always answers `now`, and pauses are recorded
    // instead of slept, so every pause can be checked exactly and no test waits. Port 0 is tested
    // below as "no port chosen", so 1 selects a device.
    void SetUp() override {
        midi::VirtualDriver::instance().clear();
        midi::setDrivers({&midi::VirtualDriver::instance()});
        midi::setClock([this] { return now; });
        setSleepFunction([this](DWORD ms) { sleeps.push_back(ms); });
        in = &midi::VirtualDriver::instance().addInput("Keys");
        out = &midi::VirtualDriver::instance().addOutput("Synth");
        engine = std::make_unique<Engine>();
        engine->attach(face);
        s().selectedMidiIn = 1;
        s().selectedMidiOut = 1;
        s().packetSize = 4;
        s().packetDelay = 20;
        s().f7_delay = 0;
        // These are reset here so that values left by an earlier test do not carry into this one.
        f7Pending = false;
        sentTotal = 0;
    }
    void TearDown() override {
        // The engine is destroyed first, while the test clock and sleep hooks are still in place.
        engine.reset();
        setSleepFunction(nullptr);
        midi::setClock(nullptr);
        midi::VirtualDriver::instance().clear();
    }
    ProgramState& s() { return engine->state(); }
    // Three rounds let events that are posted while handling earlier ones also be delivered.
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // The data must fit in playBuffer. playLength makes the sender run over exactly these bytes.
    void load(const Bytes& data) {
        std::copy(data.begin(), data.end(), s().playBuffer.begin());
        s().playLength = static_cast<int32_t>(data.size());
    }
    void finishSending() {
        // The loop is capped at 1000 rounds, so a run that never ends fails the assertion instead
        // of hanging the test.
        for (int guard = 0; s().sending && guard < 1000; ++guard) settle();
        ASSERT_FALSE(s().sending);
    }

    DWORD now = 100000;
    std::vector<DWORD> sleeps;
    NotedFace face;
    midi::VirtualIn* in = nullptr;
    midi::VirtualOut* out = nullptr;
    std::unique_ptr<Engine> engine;
};

struct RunCase {
    const char* name;
    Bytes data;
    int32_t packetSize;
    int32_t f7Delay;
    std::vector<Bytes> packets;
    // Each packet is followed by a packetDelay pause, plus an f7_delay pause when the packet ends
    // in F7 and f7_delay is not zero.
    std::vector<DWORD> pauses;  // packetDelay is 50
};

TEST_F(EngineTest, PacketsAndPausesOfWholeRuns) {
    // Traced example: in "F7 just past a full packet", a packetSize of 4 fills the first packet
    // with F0 01 02 03 (pause 50). F7 goes alone in the second packet (pause 50, then 10). A
    // packet also ends at any F7, which is why F0 F7 F7 05 splits into three packets.
    const RunCase cases[] = {
        {"two messages, f7_delay 10", {0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7}, 128, 10,
         {{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0xF7}}, {50, 10, 50, 10}},
        {"two messages, f7_delay 0", {0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7}, 128, 0,
         {{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0xF7}}, {50, 50}},
        {"exactly packetSize bytes", {0xF0, 0x01, 0x02, 0x03}, 4, 10, {{0xF0, 0x01, 0x02, 0x03}}, {50}},
        {"F7 first in the remaining data", {0xF0, 0xF7, 0xF7, 0x05}, 128, 10, {{0xF0, 0xF7}, {0xF7}, {0x05}},
         {50, 10, 50, 10, 50}},
        {"F7 as last byte of a full packet", {0xF0, 0x01, 0x02, 0xF7, 0xF0, 0x03}, 4, 10,
         {{0xF0, 0x01, 0x02, 0xF7}, {0xF0, 0x03}}, {50, 10, 50}},
        {"F7 just past a full packet", {0xF0, 0x01, 0x02, 0x03, 0xF7}, 4, 10, {{0xF0, 0x01, 0x02, 0x03}, {0xF7}},
         {50, 50, 10}},
        {"bytes after the last F7", {0xF0, 0xF7, 1, 2, 3, 4, 5, 6, 7}, 3, 10, {{0xF0, 0xF7}, {1, 2, 3}, {4, 5, 6}, {7}},
         {50, 10, 50, 50, 50}},
    };
    s().packetDelay = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one virtual output, so only packets added after this point belong to the
        // case.
        const size_t before = out->packetCount();
        sleeps.clear();
        face.events.clear();
        s().packetSize = c.packetSize;
        s().f7_delay = c.f7Delay;
        load(c.data);
        engine->sender().start();
        finishSending();
        std::vector<Bytes> sent;
        for (const auto& p : out->packets()) sent.push_back(p.bytes);
        EXPECT_EQ(std::vector<Bytes>(sent.begin() + static_cast<long>(before), sent.end()), c.packets);
        EXPECT_EQ(sleeps, c.pauses);
        EXPECT_EQ(s().playPos, s().playLength);
        // sentTotal must account for every loaded byte.
        EXPECT_EQ(sentTotal, s().playLength);
        // Told in order: the run, its meter, each packet's count, the end.
        std::vector<std::string> told{"start sending", "meter sending"};
        int32_t total = 0;
        for (const Bytes& p : c.packets) {
            total += static_cast<int32_t>(p.size());
            // For "two messages" this gives "sent 3/6" and then "sent 6/6": each count is the
            // running total over the whole length.
            told.push_back("sent " + std::to_string(total) + "/" + std::to_string(c.data.size()));
        }
        told.push_back("end sending");
        EXPECT_EQ(face.only({"start", "meter", "sent", "end", "problem", "lost"}), told);
        // The output port must be closed once the run ends.
        EXPECT_FALSE(out->isOpen());
    }
}

// In every case here, the run is told as started, then the problem follows. The run stays marked
// as sending until stop(), and no packet reaches the device.
TEST_F(EngineTest, SendingFailuresAreToldAsTheirCause) {
    struct Case {
        const char* name;
        int32_t port;
        MMRESULT open;
        Problem told;
        bool stalls;  // the run stays until stopped
    };
    const Case cases[] = {
        {"no port chosen", 0, MMSYSERR_NOERROR, Problem::NoOutputChosen, true},
        {"busy", 1, MMSYSERR_ALLOCATED, Problem::OutputBusy, true},
        {"not opened", 1, MMSYSERR_ERROR, Problem::OutputNotOpened, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        face.events.clear();
        s().selectedMidiOut = c.port;
        out->setOpenResult(c.open);
        load({0xF0, 1, 0xF7});
        engine->sender().start();
        EXPECT_EQ(face.only({"start", "sent", "end", "problem"}),
                  (std::vector<std::string>{"start sending", problemEvent(c.told)}));
        EXPECT_EQ(s().sending, c.stalls);
        engine->sender().stop();
        // A failed open must not let any byte through, even after stop().
        EXPECT_EQ(out->packetCount(), 0u);
    }
}

// The output holds the first 4-byte packet, since packetSize is 4 from SetUp. The device then
// vanishes before the packet is released. The counts and the end are expected first, and the
// refusal is told only after the run has ended.
TEST_F(EngineTest, RefusedPacketIsToldAfterTheRunEndsWithWhatWentOut) {
    load({0xF0, 1, 2, 3, 4, 5, 6, 0xF7});
    out->setHold(true);
    engine->sender().start();
    out->vanish();  // the packet on the wire comes back cut short
    out->release();
    finishSending();
    EXPECT_EQ(face.only({"sent", "end", "problem"}),
              (std::vector<std::string>{"sent 4/8", "sent 0/8", "end sending", problemEvent(Problem::OutputRefused)}));
}

// A SysEx with no closing F7 is still counted, 3 bytes. The open message is reported as framing
// flag 3, told after "end recording".
TEST_F(EngineTest, RecordingTellsCountsFramingAndTheEnd) {
    engine->recorder().start();
    ASSERT_TRUE(s().recording);
    in->inject({0xF0, 0x41, 0x10});  // left open at the stop
    settle();
    engine->recorder().stop();
    const auto told = face.only({"start", "meter", "end", "framing", "problem", "lost"});
    EXPECT_EQ(told, (std::vector<std::string>{"start recording", "meter recording", "end recording", "framing 3"}));
    ASSERT_FALSE(face.only({"recorded"}).empty());
    EXPECT_EQ(face.only({"recorded"}).back(), "recorded 3");
    EXPECT_EQ(s().recCount, 3);
}

// On each failure, recording stays off and no "start" event is told, only the problem.
TEST_F(EngineTest, RecordingFailuresAreToldAndNothingRuns) {
    struct Case {
        const char* name;
        int32_t port;
        MMRESULT open;
        Problem told;
    };
    const Case cases[] = {
        {"no port chosen", 0, MMSYSERR_NOERROR, Problem::NoInputChosen},
        {"busy", 1, MMSYSERR_ALLOCATED, Problem::InputBusy},
        {"not opened", 1, MMSYSERR_ERROR, Problem::InputNotOpened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        face.events.clear();
        s().selectedMidiIn = c.port;
        in->setOpenResult(c.open);
        engine->recorder().start();
        EXPECT_FALSE(s().recording);
        EXPECT_EQ(face.only({"start", "problem"}), (std::vector<std::string>{problemEvent(c.told)}));
    }
}

// Losing the device is told once and ends the recording. The 3 bytes that arrived before the loss
// stay counted.
TEST_F(EngineTest, DeviceLeavingARecordingIsToldOnceAndEndsIt) {
    engine->recorder().start();
    in->inject({0xF0, 1, 0xF7});
    settle();
    in->vanish();
    settle();
    EXPECT_FALSE(s().recording);
    EXPECT_EQ(face.only({"problem", "end"}),
              (std::vector<std::string>{problemEvent(Problem::InputLost), "end recording"}));
    EXPECT_EQ(s().recCount, 3);
    EXPECT_TRUE(engine->recorder().portWentAway());
}

TEST_F(EngineTest, FullRecordingIsToldOnceAndKeepsTheLimit) {
    // Only 2 bytes of room are left. The 5-byte message fills it and drops 3 bytes, and the 3-byte
    // message drops all 3, for 6 bytes dropped while RecordingFull is told once.
    s().recCount = kMaxRecording - 2;
    engine->recorder().start();
    in->inject({0xF0, 1, 2, 3, 0xF7});
    settle();
    in->inject({0xF0, 4, 0xF7});
    settle();
    engine->recorder().stop();
    EXPECT_EQ(face.only({"problem"}), (std::vector<std::string>{problemEvent(Problem::RecordingFull)}));
    EXPECT_EQ(s().recCount, kMaxRecording);
    EXPECT_TRUE(engine->recorder().limitDropped());
    EXPECT_EQ(engine->recorder().limitDroppedBytes(), 3u + 3u);  // every byte past the limit counted
    EXPECT_EQ(engine->recorder().blocks(), 2u);
}

// Each test gets its own temporary directory, which is removed with the fixture.
class EngineFilesTest : public EngineTest {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(name); }
    // An ASSERT here ends only this helper, not the calling test.
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

// A raw file loads whole, and a file longer than kMaxRecording is cut to it and flagged. The
// broken MIDI file and the missing file fail with their own problems, and neither touches the data
// already loaded.
TEST_F(EngineFilesTest, LoadsTellWhatCameInAndAFailureKeepsTheOldData) {
    write(path("a.syx"), QByteArray("\xF0\x01\x02\xF7", 4));
    EXPECT_TRUE(engine->files().loadPlayFile(path("a.syx")));
    EXPECT_EQ(face.only({"loaded", "problem"}), (std::vector<std::string>{"loaded 4"}));

    face.events.clear();
    write(path("big.syx"), QByteArray(kMaxRecording + 10, '\x01'));
    EXPECT_TRUE(engine->files().loadPlayFile(path("big.syx")));
    EXPECT_EQ(face.only({"loaded", "problem"}),
              (std::vector<std::string>{"loaded " + std::to_string(kMaxRecording) + " cut"}));

    face.events.clear();
    write(path("broken.mid"), QByteArray("MThd\x00\x00", 6));
    EXPECT_FALSE(engine->files().loadPlayFile(path("broken.mid")));
    EXPECT_FALSE(engine->files().loadPlayFile(path("missing.syx")));
    EXPECT_EQ(face.only({"loaded", "problem"}), (std::vector<std::string>{problemEvent(Problem::BrokenMidiFile),
                                                                          problemEvent(Problem::CannotLoad)}));
    EXPECT_EQ(s().playLength, kMaxRecording);  // the load before stays
}

// A MIDI file larger than the room a raw file is read into, its size made by
// notes: read for its System Exclusive message. One past what is read at all
// is refused as too large, without reading it.
TEST_F(EngineFilesTest, AMidiFileLargerThanTheRoomIsReadForItsSysEx) {
    // The track holds one SysEx event, padded with note events until it is larger than
    // kMidiFileRoom, then closed with end-of-track.
    QByteArray track = QByteArray::fromHex("00F0057E7F0901F7");
    while (track.size() <= static_cast<qsizetype>(kMidiFileRoom)) track += QByteArray::fromHex("00903C40");
    track += QByteArray::fromHex("00FF2F00");
    QByteArray file = QByteArray::fromHex("4D546864000000060000000100604D54726B");
    // Appends the track length as four bytes, most significant first, after the header and track
    // chunk ID.
    for (int shift = 24; shift >= 0; shift -= 8) file += static_cast<char>((track.size() >> shift) & 0xFF);
    write(path("large.mid"), file + track);
    EXPECT_TRUE(engine->files().loadPlayFile(path("large.mid")));
    EXPECT_EQ(face.only({"loaded", "problem"}), (std::vector<std::string>{"loaded 6 midi 1"}));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(s().playBuffer.data()), s().playLength),
              QByteArray::fromHex("F07E7F0901F7"));

    face.events.clear();
    QFile huge(path("huge.mid"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(file);
    // The file is refused without being read: loadTooLarge is set, the failure is told as
    // BrokenMidiFile, and the 6 bytes from the previous load stay.
    ASSERT_TRUE(huge.resize(static_cast<qint64>(kLargestMidiFile)));  // sparse
    huge.close();
    EXPECT_FALSE(engine->files().loadPlayFile(path("huge.mid")));
    EXPECT_TRUE(engine->files().loadTooLarge);
    EXPECT_EQ(face.only({"loaded", "problem"}), (std::vector<std::string>{problemEvent(Problem::BrokenMidiFile)}));
    EXPECT_EQ(s().playLength, 6);  // the load before stays
}

// The name is given without an extension, and the face is asked about "take.syx". false must leave
// "old" in place and return false, while true overwrites the file with the 3 recorded bytes.
TEST_F(EngineFilesTest, ACompletedNameIsReplacedOnlyWhenTheFaceSaysSo) {
    s().recCount = 3;
    s().recBuffer[0] = 0xF0;
    s().recBuffer[1] = 0x01;
    s().recBuffer[2] = 0xF7;
    write(path("take.syx"), "old");
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        face.events.clear();
        face.replaceAnswer = answer;
        QString name = path("take");
        EXPECT_EQ(engine->files().saveRecording(name, kSaveSysEx), answer);
        EXPECT_EQ(face.only({"replace?"}), (std::vector<std::string>{"replace? take.syx"}));
        QFile f(path("take.syx"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), answer ? QByteArray("\xF0\x01\xF7", 3) : QByteArray("old"));
    }
}

}  // namespace
