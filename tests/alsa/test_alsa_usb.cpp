// The path real instruments take: a USB-MIDI instrument (made in software on
// the machine's dummy USB controller, tests/support/instrument) behind the
// kernel's own USB-MIDI driver, driven through the command line. Whatever it
// did not take is a failure the program tells; its own counts are the judge,
// and the kernel may not log a dropped event.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "support/AlsaTest.h"

using alsatest::Bytes;
using Clock = std::chrono::steady_clock;

namespace {

const QString kPort = "Test Synth:Test Synth MIDI 1";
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

struct Counts {
    long received = -1, taken = -1, dropped = -1, sent = -1;
};

// The instrument as a process steered through its standard input.
class Instrument {
public:
    explicit Instrument(const QStringList& args) {
        p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p_.start(USB_INSTRUMENT, args + QStringList{"--save", saved()});
    }
    ~Instrument() {
        if (p_.state() != QProcess::NotRunning) quit();
    }
    static QString saved() { return QDir::temp().filePath("usb-instrument-took.bin"); }

    // Waits until the host configured it and the sequencer lists its port.
    bool ready() { return waitFor("ready") && portListed(true); }
    Counts report() {
        tell("report");
        return waitFor("report") ? parse(lastLine_) : Counts{};
    }
    Counts quit() {
        tell("quit");
        const bool told = waitFor("report");
        p_.waitForFinished(20000);
        return told ? parse(lastLine_) : Counts{};
    }
    bool unplug() { return tell("unplug") && waitFor("unplugged") && portListed(false); }
    bool plug() { return tell("plug") && ready(); }
    bool tell(const char* line) {
        p_.write(QByteArray(line) + "\n");
        return p_.waitForBytesWritten(5000);
    }

    static bool portListed(bool wanted) {
        for (int i = 0; i < 100; ++i) {
            QProcess list;
            list.start(PARVOLIN_EXE, {"list"});
            list.waitForFinished(30000);
            if (list.readAllStandardOutput().contains(kPort.toUtf8()) == wanted) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    bool waitFor(const char* word) {
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < until) {
            while (p_.canReadLine()) {
                lastLine_ = QString::fromUtf8(p_.readLine()).trimmed();
                if (lastLine_.startsWith(word)) return true;
                if (lastLine_.startsWith("error")) ADD_FAILURE() << lastLine_.toStdString();
            }
            if (p_.state() == QProcess::NotRunning) return false;
            p_.waitForReadyRead(100);
        }
        return false;
    }
    static Counts parse(const QString& line) {
        Counts c;
        const auto m = QRegularExpression(R"(received=(\d+) taken=(\d+) dropped=(\d+) sent=(\d+))").match(line);
        if (m.hasMatch()) c = {m.captured(1).toLong(), m.captured(2).toLong(), m.captured(3).toLong(), m.captured(4).toLong()};
        return c;
    }
    QProcess p_;
    QString lastLine_;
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
// flow-controlled instrument at DIN speed and at a third of it, the default
// settings to one that drops what its 4 KB buffer cannot hold.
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

// A dump asked for and sent back as fast as USB carries it: all of it, or the
// loss told with exit 8, never a short take that passes.
TEST_F(AlsaUsb, RequestedDumpComesWholeOrItsLossIsTold) {
    for (const char* rate : {"3125", "0"}) {
        SCOPED_TRACE(rate);
        Instrument synth({"--send-rate", rate, "--dump", "65536"});
        ASSERT_TRUE(synth.ready());
        const QString out = dir.filePath("dump.syx");
        const Outcome r = run({"record", out, "--port", kPort, "--out", kPort, "--request", kDumpRequest, "--idle", "3"});
        const Bytes got = readAll(out);
        if (r.code == 0)
            EXPECT_TRUE(got == dump(65536)) << got.size() << " bytes";
        else
            EXPECT_EQ(r.code, 8) << r.err.toStdString();
        const Counts n = synth.quit();
        EXPECT_EQ(n.sent, 65536);
    }
}

// Unplugged during a send: told at once, nothing counted that the instrument
// did not take; plugged back, its port is reached by its name again.
TEST_F(AlsaUsb, UnpluggedMidSendIsToldAndPluggedBackWorks) {
    Instrument synth({});
    ASSERT_TRUE(synth.ready());
    QProcess send;
    send.start(PARVOLIN_EXE, {"send", file("bank.syx", bank(8, 4096)), "--port", kPort, "--packet-size", "1024", "--delay",
                              "1"});
    ASSERT_TRUE(send.waitForStarted());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto pulled = Clock::now();
    ASSERT_TRUE(synth.tell("unplug"));
    ASSERT_TRUE(send.waitForFinished(30000));
    const double toldAfter = std::chrono::duration<double>(Clock::now() - pulled).count();
    const QByteArray err = send.readAllStandardError();
    EXPECT_EQ(send.exitCode(), 4) << err.toStdString();
    EXPECT_LT(toldAfter, 2.0) << "the unplug is told at once";
    const auto took = QRegularExpression(R"(took only (\d+) of)").match(QString::fromUtf8(err));
    ASSERT_TRUE(took.hasMatch()) << err.toStdString();
    // Between the pull and the host's noticing it, the kernel's USB-MIDI
    // driver retries its failing transfers every 100 ms with the next bytes of
    // its buffer (at most 7 transfers of 384) and tells no writer: that much
    // may be counted and lost, on this slow machine up to four rounds; more is ours.
    const long kernelsWindow = 4 * 7 * 384 + 1024;
    const Counts n = synth.report();
    EXPECT_LE(took.captured(1).toLong(), n.received + kernelsWindow) << "counted what the instrument never got";
    EXPECT_LT(took.captured(1).toLong(), 8 * 4096);

    ASSERT_TRUE(synth.plug());
    const Outcome again = run({"send", "--hex", "F0 7E 00 06 01 F7", "--port", kPort});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GE(synth.quit().taken, 6);
}
