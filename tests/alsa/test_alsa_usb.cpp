// The path real instruments take: a USB-MIDI instrument (made in software on
// the machine's dummy USB controller, tests/support/instrument) behind the
// kernel's own USB-MIDI driver, driven through the command line. Whatever it
// did not take is a failure the program tells; its own counts are the judge,
// and the kernel may not log a dropped event.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstring>
#include <chrono>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "support/AlsaTest.h"
#include "support/UsbInstrument.h"

using alsatest::Bytes;
using Clock = std::chrono::steady_clock;

namespace {

const QString kPort = alsatest::UsbInstrument::portName();
const char* const kDumpRequest = "F0 7D 10 11 F7";

// The instrument's dump: 4,096-byte messages, byte i of message k (k*31+i)&0x7F.
Bytes dump(size_t size) {
    Bytes d;
    for (size_t k = 0; d.size() < size; ++k) {
        const size_t n = std::min<size_t>(4096, size - d.size());
        for (size_t i = 0; i < n; ++i)
            d.push_back(i == 0 ? 0xF0 : i + 1 == n ? 0xF7 : static_cast<uint8_t>((k * 31 + i) & 0x7F));
    }
    return d;
}

// A bank of `messages` SysEx messages of `size` bytes, each of its own bytes.
Bytes bank(size_t messages, size_t size) {
    Bytes b;
    for (size_t k = 0; k < messages; ++k)
        for (size_t i = 0; i < size; ++i)
            b.push_back(i == 0 ? 0xF0 : i + 1 == size ? 0xF7 : static_cast<uint8_t>((k + i * 7) & 0x7F));
    return b;
}

using Counts = alsatest::UsbCounts;

// The instrument, with the program's list to see its port come and go.
class Instrument : public alsatest::UsbInstrument {
public:
    explicit Instrument(const QStringList& args) : UsbInstrument(USB_INSTRUMENT, PARVOLIN_EXE, args) {}
};

// A USB-MIDI gadget of the kernel's own (configfs, usb_f_midi) on one of the
// machine's dummy controllers; its gadget side is a sound card named `card`.
class MidiGadget {
public:
    MidiGadget(const std::string& name, const std::string& card, const std::string& product, const std::string& udc)
        : dir_("/sys/kernel/config/usb_gadget/" + name), card_(card) {
        ok = ::mkdir(dir_.c_str(), 0755) == 0 && put("idVendor", "0x1d6b") && put("idProduct", "0x0105") &&
             ::mkdir((dir_ + "/strings/0x409").c_str(), 0755) == 0 && put("strings/0x409/product", product) &&
             put("strings/0x409/manufacturer", "Parvolin tests") &&
             ::mkdir((dir_ + "/functions/midi.usb0").c_str(), 0755) == 0 && put("functions/midi.usb0/id", card) &&
             ::mkdir((dir_ + "/configs/c.1").c_str(), 0755) == 0 &&
             ::symlink((dir_ + "/functions/midi.usb0").c_str(), (dir_ + "/configs/c.1/midi.usb0").c_str()) == 0 &&
             put("UDC", udc);
    }
    ~MidiGadget() {
        if (in_) snd_rawmidi_close(in_);
        put("UDC", "");
        ::unlink((dir_ + "/configs/c.1/midi.usb0").c_str());
        ::rmdir((dir_ + "/configs/c.1").c_str());
        ::rmdir((dir_ + "/functions/midi.usb0").c_str());
        ::rmdir((dir_ + "/strings/0x409").c_str());
        ::rmdir(dir_.c_str());
    }
    // What the instrument's side has read since the last call.
    Bytes took() {
        if (!in_ && snd_rawmidi_open(&in_, nullptr, ("hw:" + card_ + ",0").c_str(), SND_RAWMIDI_NONBLOCK) < 0) return {};
        Bytes got(4096);
        const ssize_t n = snd_rawmidi_read(in_, got.data(), got.size());
        got.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return got;
    }
    void listen() { took(); }
    bool ok = false;

private:
    bool put(const std::string& file, const std::string& value) {
        std::ofstream f(dir_ + "/" + file);
        f << value;
        f.flush();
        return static_cast<bool>(f);
    }
    std::string dir_, card_;
    snd_rawmidi_t* in_ = nullptr;
};

Bytes readAll(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    return Bytes(all.begin(), all.end());
}

}  // namespace

class AlsaUsb : public AlsaTest {
protected:
    struct Outcome {
        int code = -1;
        QByteArray err;
        double seconds = 0;
    };
    Outcome run(const QStringList& args, int timeoutMs = 300000) {
        QProcess p;
        const auto start = Clock::now();
        p.start(PARVOLIN_EXE, args);
        EXPECT_TRUE(p.waitForStarted());
        EXPECT_TRUE(p.waitForFinished(timeoutMs)) << args.join(' ').toStdString();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError(),
                std::chrono::duration<double>(Clock::now() - start).count()};
    }
    QString file(const char* name, const Bytes& data) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
        return f.fileName();
    }
    // The kernel's log may not tell of an event dropped on the way to a port.
    static void kernelDroppedNothing() {
        QProcess dmesg;
        dmesg.start("dmesg", {});
        ASSERT_TRUE(dmesg.waitForFinished(10000));
        EXPECT_FALSE(dmesg.readAllStandardOutput().contains("MIDI output buffer overrun"));
    }
    QTemporaryDir dir;
};

// Sends that must arrive whole: the fastest settings the dialogs allow to a
// flow-controlled instrument at DIN speed and at a third of it, the smallest
// packets to the slower one, 1,000,000 bytes to one that takes them as fast as
// USB carries them, the default settings to one that drops what its 4 KB
// buffer cannot hold.
TEST_F(AlsaUsb, SendsArriveWholeAtTheWireRate) {
    struct Case {
        const char* what;
        QStringList instrument;
        QStringList settings;
        Bytes data;
    };
    const Case cases[] = {
        {"flow-controlled, DIN speed, fastest settings", {}, {"--packet-size", "8192", "--delay", "1", "--f7-delay", "0"},
         bank(16, 4096)},
        {"flow-controlled, a third of DIN speed", {"--rate", "1042"}, {"--packet-size", "8192", "--delay", "1", "--f7-delay", "0"},
         bank(4, 4096)},
        {"flow-controlled, a third of DIN speed, the smallest packets", {"--rate", "1042"},
         {"--packet-size", "4", "--delay", "1", "--f7-delay", "0"}, bank(2, 1000)},
        {"as fast as USB carries, the most a send takes", {"--rate", "0"}, {"--packet-size", "8192", "--delay", "1", "--f7-delay", "0"},
         bank(244, 4096)},
        {"a 4 KB buffer, default settings", {"--buffered", "4096"}, {"--packet-size", "128", "--delay", "50", "--f7-delay", "0"},
         bank(4, 4096)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instrument synth(c.instrument);
        ASSERT_TRUE(synth.ready());
        const Outcome sent = run(QStringList{"send", file("bank.syx", c.data), "--port", kPort} + c.settings);
        EXPECT_EQ(sent.code, 0) << sent.err.toStdString();
        const Counts n = synth.quit();
        EXPECT_EQ(n.dropped, 0);
        EXPECT_EQ(n.taken, static_cast<long>(c.data.size()));
        EXPECT_TRUE(readAll(Instrument::saved()) == c.data);
    }
    kernelDroppedNothing();
}

// A dump asked for, sent back at DIN speed and as fast as USB carries it:
// all of it. While another program's connection holds the instrument's raw
// MIDI device, the sequencer carries it through the kernel's 4 KB buffer,
// which a fast dump overflows: then the loss is told with exit 8, never a
// short take that passes.
TEST_F(AlsaUsb, RequestedDumpComesWholeOrItsLossIsTold) {
    struct Case {
        const char* rate;
        bool held;
    };
    for (const Case c : {Case{"3125", false}, Case{"0", false}, Case{"0", true}}) {
        SCOPED_TRACE(std::string(c.rate) + (c.held ? ", held by another connection" : ""));
        Instrument synth({"--send-rate", c.rate, "--dump", "65536"});
        ASSERT_TRUE(synth.ready());
        if (c.held) {
            ASSERT_TRUE(alsatest::link("Test Synth:0", "Midi Through:0"));
        }
        const QString out = dir.filePath("dump.syx");
        QFile::remove(out);
        const Outcome r = run({"record", out, "--port", kPort, "--out", kPort, "--request", kDumpRequest, "--idle", "3"});
        const Bytes got = readAll(out);
        if (c.held && r.code == 8)
            EXPECT_TRUE(r.err.contains("lost")) << r.err.toStdString();
        else {
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            EXPECT_TRUE(got == dump(65536)) << got.size() << " bytes";
        }
        EXPECT_EQ(synth.quit().sent, 65536);
    }
}

// Unplugged while it sends its dump: the recording ends at once, keeps what
// came and says the take may be short.
TEST_F(AlsaUsb, UnpluggedMidRecordingKeepsTheTakeAndTellsIt) {
    Instrument synth({"--dump", "65536"});
    ASSERT_TRUE(synth.ready());
    QProcess record;
    const QString out = dir.filePath("take.syx");
    record.start(PARVOLIN_EXE, {"record", out, "--port", kPort});
    ASSERT_TRUE(record.waitForStarted());
    QByteArray said;
    for (int i = 0; i < 300 && !said.contains("recording from"); ++i) {
        record.waitForReadyRead(100);
        said += record.readAllStandardError();
    }
    ASSERT_TRUE(said.contains("recording from")) << said.toStdString();
    ASSERT_TRUE(synth.tell("dump"));
    for (int i = 0; i < 300 && synth.report().sent < 8192; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(synth.tell("unplug"));
    ASSERT_TRUE(record.waitForFinished(30000));
    EXPECT_EQ(record.exitCode(), 8) << (said + record.readAllStandardError()).toStdString();
    const Bytes got = readAll(out);
    const Bytes whole = dump(65536);
    ASSERT_GT(got.size(), 1000u);
    ASSERT_LT(got.size(), whole.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin())) << "what came is kept as it came";
}

// The link check against an instrument that drops what its 256-byte buffer
// cannot hold: what it finds safe passes again with the instrument's own
// count of dropped bytes at zero, not only with the echo intact.
TEST_F(AlsaUsb, FindSafeFindsASettingTheInstrumentConfirms) {
    const QStringList ports = {"--out", kPort, "--in", kPort};
    QString packet, delay;
    {
        Instrument synth({"--buffered", "256", "--echo"});
        ASSERT_TRUE(synth.ready());
        const Outcome safe = run(QStringList{"loopback", "--find-safe"} + ports, 600000);
        ASSERT_EQ(safe.code, 0) << safe.err.toStdString();
        const auto m = QRegularExpression(R"(fastest safe setting: packet size (\d+), delay (\d+) ms)")
                           .match(QString::fromUtf8(safe.err));
        ASSERT_TRUE(m.hasMatch()) << safe.err.toStdString();
        packet = m.captured(1);
        delay = m.captured(2);
        EXPECT_GT(synth.quit().dropped, 0) << "the faster steps overflowed it";
    }
    Instrument synth({"--buffered", "256", "--echo"});
    ASSERT_TRUE(synth.ready());
    const Outcome again = run(QStringList{"loopback", "--packet-size", packet, "--delay", delay, "--f7-delay", "0"} + ports);
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    const Counts n = synth.quit();
    EXPECT_EQ(n.dropped, 0) << packet.toStdString() << " bytes every " << delay.toStdString() << " ms";
    EXPECT_GT(n.taken, 2000);
    kernelDroppedNothing();
}

// Unplugged during a send: told at once, nothing counted that the instrument
// did not take; plugged back, its port is reached by its name again.
TEST_F(AlsaUsb, UnpluggedMidSendIsToldAndPluggedBackWorks) {
    Instrument synth({});
    ASSERT_TRUE(synth.ready());
    QProcess send;
    send.start(PARVOLIN_EXE, {"send", file("bank.syx", bank(64, 4096)), "--port", kPort, "--packet-size", "1024",
                              "--delay", "1"});
    ASSERT_TRUE(send.waitForStarted());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(synth.tell("unplug"));
    ASSERT_TRUE(send.waitForFinished(30000));
    const QByteArray err = send.readAllStandardError();
    EXPECT_EQ(send.exitCode(), 4) << err.toStdString();
    const auto took = QRegularExpression(R"(took only (\d+) of)").match(QString::fromUtf8(err));
    ASSERT_TRUE(took.hasMatch()) << err.toStdString();
    // Between the pull and the host's noticing it, the kernel's USB-MIDI
    // driver retries its failing transfers every 100 ms with the next bytes of
    // its buffer (at most 7 transfers of 384) and tells no writer: that much
    // may be counted and lost. On this emulated machine, busy, the host takes
    // up to a second and a half to notice (on hardware, milliseconds); more
    // is ours.
    const long kernelsWindow = 15 * 7 * 384 + 1024;
    const Counts n = synth.report();
    EXPECT_LE(took.captured(1).toLong(), n.received + kernelsWindow) << "counted what the instrument never got";
    EXPECT_LT(took.captured(1).toLong(), 64 * 4096);

    ASSERT_TRUE(synth.plug());
    const Outcome again = run({"send", "--hex", "F0 7E 00 06 01 F7", "--port", kPort});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GE(synth.quit().taken, 6);
}

// Two instruments of one model have one name: it picks neither, and each
// number the list shows reaches its own instrument.
TEST_F(AlsaUsb, TwoIdenticalInstrumentsAreEachReachedByTheirNumber) {
    MidiGadget first("twin1", "TwinA", "Twin Synth", "dummy_udc.1");
    MidiGadget second("twin2", "TwinB", "Twin Synth", "dummy_udc.2");
    ASSERT_TRUE(first.ok && second.ok);
    const QString name = "Twin Synth:Twin Synth MIDI 1";
    QStringList twins;
    for (int i = 0; i < 100 && twins.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QProcess list;
        list.start(PARVOLIN_EXE, {"list"});
        ASSERT_TRUE(list.waitForFinished(30000));
        twins.clear();
        for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split('\n'))
            if (line.startsWith("out\t") && line.endsWith("\t" + name)) twins << line.section('\t', 1, 1);
    }
    ASSERT_EQ(twins.size(), 2);
    first.listen();
    second.listen();

    const Outcome named = run({"send", "--hex", "F0 01 F7", "--port", name});
    EXPECT_EQ(named.code, 3) << named.err.toStdString();
    int reached[2] = {-1, -1};
    for (int k = 0; k < 2; ++k) {
        const QString hex = k == 0 ? "F0 7D 01 F7" : "F0 7D 02 F7";
        const Outcome sent = run({"send", "--hex", hex, "--port", twins[k]});
        EXPECT_EQ(sent.code, 0) << sent.err.toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const Bytes a = first.took(), b = second.took();
        EXPECT_TRUE(a.empty() != b.empty()) << "one of them, never both";
        reached[k] = a.empty() ? 1 : 0;
        EXPECT_EQ((a.empty() ? b : a).size(), 4u);
    }
    EXPECT_NE(reached[0], reached[1]);
}

// In the window: an instrument unplugged while it sends its dump, and one
// unplugged while the window sends to it, is told, and the run ends with what
// it has. How soon is a figure of the machine's load, not checked here.
TEST_F(AlsaUsb, TheWindowTellsAnUnplug) {
    const QString lostInput = QString::fromUtf8("Port MIDI IN został odłączony, nagrywanie zatrzymano !");
    const QString cannotSend = QString::fromUtf8("Nie można wysłać danych do portu MIDI OUT !");
    auto saying = [&](const QString& text) {
        int n = 0;
        for (auto& b : boxes) n += b.text == text;
        return n;
    };
    {
        Instrument synth({"--dump", "65536"});
        ASSERT_TRUE(synth.ready());
        makeWindow();
        const int in = inputDevice(kPort.toStdString());
        ASSERT_GE(in, 0);
        w->state.selectedMidiIn = in + 1;
        w->startRecording();
        ASSERT_TRUE(w->state.recording);
        ASSERT_TRUE(synth.tell("dump"));
        ASSERT_TRUE(pumpUntil([&] { return w->state.recCount >= 4000; }, std::chrono::seconds(30)));
        ASSERT_TRUE(synth.tell("unplug"));
        EXPECT_TRUE(pumpUntil([&] { return !w->state.recording; }, std::chrono::seconds(30)));
        settle();
        EXPECT_EQ(saying(lostInput), 1);
        const Bytes whole = dump(65536);
        ASSERT_LT(w->state.recCount, static_cast<int32_t>(whole.size()));
        EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + w->state.recCount, w->state.recBuffer.begin()));
    }
    Instrument synth({});
    ASSERT_TRUE(synth.ready());
    w->listMidiDevices();
    const int out = outputDevice(kPort.toStdString());
    ASSERT_GE(out, 0);
    w->state.selectedMidiOut = out + 1;
    // Longer than the kernel's window after an unplug can swallow (see below).
    const Bytes data = bank(64, 4096);
    std::memcpy(w->state.playBuffer.data(), data.data(), data.size());
    w->state.playLength = static_cast<int32_t>(data.size());
    w->state.packetSize = 1024;
    w->state.packetDelay = 1;
    w->state.f7_delay = 0;
    boxes.clear();
    w->startSending();
    ASSERT_TRUE(w->state.sending);
    ASSERT_TRUE(pumpUntil([&] { return sentTotal >= 4096; }, std::chrono::seconds(30)));
    ASSERT_TRUE(synth.tell("unplug"));
    EXPECT_TRUE(pumpUntil([&] { return !w->state.sending; }, std::chrono::seconds(30)));
    settle();
    EXPECT_EQ(saying(cannotSend), 1);
    EXPECT_EQ(w->state.hMidiOut, nullptr);
    EXPECT_LT(sentTotal, w->state.playLength);
}
