// The program run from the command line against a JACK peer: what it records
// and sends, how it fails, and how Ctrl+C ends it.

#include <gtest/gtest.h>

#ifdef PARVOLIN_HAVE_JACK
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <thread>

#include "support/JackTest.h"

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

QByteArray bytes(const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())); }

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

}  // namespace

class CommandLine : public JackTest {
protected:
    void start(QProcess& p, const QStringList& args) {
        p.start(PARVOLIN_EXE, args);
        ASSERT_TRUE(p.waitForStarted());
    }
    static Outcome finish(QProcess& p, const QByteArray& errBefore = {}) {
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000)) << "still running: " << p.arguments().join(' ').toStdString();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                errBefore + p.readAllStandardError()};
    }
    // Waits until the program says it records; what it wrote is kept for finish().
    bool waitRecording(QProcess& p, QByteArray& err) {
        p.setReadChannel(QProcess::StandardError);
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!err.contains("recording from")) {
            if (std::chrono::steady_clock::now() > until || p.state() == QProcess::NotRunning) return false;
            p.waitForReadyRead(50);
            err += p.readAllStandardError();
        }
        return true;
    }
    Outcome run(const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        start(p, args);
        if (!input.isEmpty()) p.write(input);
        return finish(p);
    }
    QString file(const QString& name) const { return dir.filePath(name); }
    QString write(const QString& name, const Bytes& data) const {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes(data));
        return f.fileName();
    }
    static QByteArray read(const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Starts a record from the peer and plays `events` once the program is connected.
    Outcome record(const QStringList& args, const std::vector<Bytes>& events) {
        QProcess p;
        start(p, QStringList{"record"} + args + QStringList{"--port", QString::fromStdString(peer.outName())});
        QByteArray err;
        EXPECT_TRUE(waitRecording(p, err)) << "the program never started recording: " << err.toStdString();
        EXPECT_TRUE(peer.outConnected());
        peer.play(events, 128);
        return finish(p, err);
    }
    // Each packet whole and in order; each at least its pause after the one before.
    void expectPackets(const std::vector<Bytes>& want, int delay, int f7Delay) {
        ASSERT_TRUE(waitFor([&] { return peer.receivedBytes() >= concat(want).size(); }, 5s));
        const auto got = peer.received();
        ASSERT_EQ(got.size(), want.size()) << "JACK xruns: " << peer.xruns();
        for (size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(got[k].bytes, want[k]) << "packet " << k;
            if (k == 0) continue;
            // As the window's sending test measures: each packet at its own
            // frame, the whole pause between them.
            const double pause = delay + (want[k - 1].back() == 0xF7 ? f7Delay : 0);
            const double gapMs = static_cast<double>(got[k].frame - got[k - 1].frame) * 1000.0 / peer.sampleRate();
            EXPECT_GE(gapMs, pause) << "packet " << k;
        }
    }

    QTemporaryDir dir;
};

TEST_F(CommandLine, VersionHelpAndList) {
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.trimmed(), "Parvolin 1.2.2");
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains("record FILE")) << help.out.toStdString();

    const Outcome list = run({"list"});
    EXPECT_EQ(list.code, 0) << list.err.toStdString();
    const QStringList lines = QString::fromUtf8(list.out).split('\n', Qt::SkipEmptyParts);
    const auto has = [&](const QString& direction, const std::string& name) {
        for (const QString& l : lines) {
            const QStringList f = l.split('\t');
            if (f.size() == 4 && f[0] == direction && f[1].toInt() >= 1 && f[2] == "JACK" &&
                f[3] == QString::fromStdString(name))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(has("in", peer.outName())) << list.out.toStdString();
    EXPECT_TRUE(has("out", peer.inName())) << list.out.toStdString();
}

TEST_F(CommandLine, RecordsThePeersSysexRawAndAsMidiFile) {
    const Bytes a = jacktest::sysex(300, 1), b = jacktest::sysex(5, 2);
    std::vector<Bytes> events = jacktest::chunked(a, 100);
    events.push_back({0x90, 0x3C, 0x64});  // not SysEx: not recorded
    events.push_back(b);

    const Outcome raw = record({file("dump.syx"), "--idle", "1"}, events);
    EXPECT_EQ(raw.code, 0) << raw.err.toStdString();
    EXPECT_EQ(read(file("dump.syx")), bytes(concat({a, b})));
    EXPECT_TRUE(raw.err.contains("recorded 305 bytes")) << raw.err.toStdString();
    EXPECT_TRUE(raw.err.contains("framing: every F0 closed")) << raw.err.toStdString();

    // By the extension, in any letter case: the MIDI file export.
    const Outcome midi = record({file("dump.MID"), "--idle", "1"}, events);
    EXPECT_EQ(midi.code, 0) << midi.err.toStdString();
    const QByteArray smf = read(file("dump.MID"));
    EXPECT_TRUE(smf.startsWith("MThd")) << "not a MIDI file";
    EXPECT_TRUE(smf.contains(bytes(Bytes(a.begin() + 1, a.end())))) << "the message is not in the file";

    // To standard output, ended by the byte count.
    const Outcome out = record({"-", "--count", "300"}, events);
    EXPECT_EQ(out.code, 0) << out.err.toStdString();
    EXPECT_TRUE(out.out.startsWith(bytes(a))) << "got " << out.out.size() << " bytes";
}

TEST_F(CommandLine, FramingErrorIsReportedAndFailsOnlyWhenStrict) {
    const std::vector<Bytes> broken = {{0xF0, 0x01, 0x02}, {0xF0, 0x03, 0xF7}};
    const Outcome lenient = record({file("a.syx"), "--idle", "1"}, broken);
    EXPECT_EQ(lenient.code, 0) << lenient.err.toStdString();
    EXPECT_TRUE(lenient.err.contains("framing error: F0 inside an open message")) << lenient.err.toStdString();

    const Outcome strict = record({file("b.syx"), "--idle", "1", "--strict"}, broken);
    EXPECT_EQ(strict.code, 6) << strict.err.toStdString();
    EXPECT_EQ(read(file("b.syx")).size(), 6) << "the recording is written all the same";
}

TEST_F(CommandLine, SendsInPacketsWithTheirPausesLikeTheWindow) {
    const Bytes big = jacktest::sysex(300, 1), small = jacktest::sysex(3, 2), full = jacktest::sysex(128, 3);
    Bytes tail(200);
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(i & 0x7F);  // no F7 at the end
    const QString name = write("out.syx", concat({big, small, {0xF7}, full, tail}));
    const Outcome sent = run({"send", name, "--port", QString::fromStdString(peer.inName()), "--packet-size", "128",
                              "--delay", "15", "--f7-delay", "10"});
    EXPECT_EQ(sent.code, 0) << sent.err.toStdString();
    // A loaded machine may add the missed-cycles warning; progress never comes.
    EXPECT_FALSE(sent.err.contains('%')) << "no progress when standard error is no terminal: "
                                        << sent.err.toStdString();
    // At most 128 bytes, cut after every F7.
    const auto part = [](const Bytes& m, size_t from, size_t n) { return Bytes(m.begin() + from, m.begin() + from + n); };
    expectPackets({part(big, 0, 128), part(big, 128, 128), part(big, 256, 44), small, {0xF7}, full,
                   part(tail, 0, 128), part(tail, 128, 72)},
                  15, 10);
}

TEST_F(CommandLine, SendFromStandardInputTakesTheStoredSettings) {
    QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Parvolin");
    QFile store(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Parvolin/Parvolin.conf");
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write("[General]\npacketSize=64\npacketDelay=12\nf7_delay=0\n");
    store.close();
    const Bytes m = jacktest::sysex(150, 4);
    const Outcome sent = run({"send", "-", "--port", QString::fromStdString(peer.inName())}, bytes(m));
    EXPECT_EQ(sent.code, 0) << sent.err.toStdString();
    expectPackets({Bytes(m.begin(), m.begin() + 64), Bytes(m.begin() + 64, m.begin() + 128), Bytes(m.begin() + 128, m.end())},
                  12, 0);
}

TEST_F(CommandLine, CtrlCStopsASendCleanlyAndEndsARecord) {
    Bytes m(20000, 0x11);
    m.front() = 0xF0;
    m.back() = 0xF7;
    QProcess sending;
    start(sending, {"send", write("long.syx", m), "--port", QString::fromStdString(peer.inName()), "--packet-size",
                    "100", "--delay", "20"});
    ASSERT_TRUE(waitFor([&] { return peer.receivedBytes() >= 300; }, 10s));
    ::kill(static_cast<pid_t>(sending.processId()), SIGINT);
    const Outcome stopped = finish(sending);
    EXPECT_EQ(stopped.code, 130) << stopped.err.toStdString();
    EXPECT_TRUE(stopped.err.contains("stopped after")) << stopped.err.toStdString();
    std::this_thread::sleep_for(100ms);
    const size_t got = peer.receivedBytes();
    EXPECT_LT(got, m.size());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(peer.receivedBytes(), got) << "packets went on after the stop";

    QProcess recording;
    start(recording, {"record", file("rec.syx"), "--port", QString::fromStdString(peer.outName())});
    QByteArray err;
    ASSERT_TRUE(waitRecording(recording, err)) << err.toStdString();
    const Bytes r = jacktest::sysex(40, 5);
    peer.play({r}, 128);
    std::this_thread::sleep_for(500ms);
    ::kill(static_cast<pid_t>(recording.processId()), SIGINT);
    const Outcome ended = finish(recording, err);
    EXPECT_EQ(ended.code, 0) << ended.err.toStdString();
    EXPECT_EQ(read(file("rec.syx")), bytes(r));
}

TEST_F(CommandLine, EveryFailureHasItsStatusAndOneLine) {
    const QString data = write("d.syx", jacktest::sysex(10, 1));
    const QString in = QString::fromStdString(peer.outName()), out = QString::fromStdString(peer.inName());
    struct Case {
        QStringList args;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {{"frobnicate"}, 2, "unknown command"},
        {{"send"}, 2, "send takes one FILE"},
        {{"list", data}, 2, "list takes no FILE"},
        {{"send", data, "--bogus"}, 2, "Unknown option"},
        {{"send", data, "--idle", "1"}, 2, "--idle does not apply to send"},
        {{"record", data, "--delay", "5"}, 2, "--delay does not apply to record"},
        {{"send", data, "--delay", "0"}, 2, "--delay takes a whole number from 1 to 2000"},
        {{"send", data, "--packet-size", "x"}, 2, "--packet-size takes a whole number"},
        {{"record", data, "--count", "0"}, 2, "--count takes a whole number"},
        {{"send", data, "--port", "nosuch:port"}, 3, "no MIDI OUT port nosuch:port"},
        {{"send", data, "--port", "999"}, 3, "no MIDI OUT port 999"},
        {{"send", file("missing.syx"), "--port", out}, 5, "cannot read"},
        {{"send", write("empty.syx", {}), "--port", out}, 5, "is empty"},
        {{"send", write("broken.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 9}), "--port", out}, 5, "cannot read"},
        {{"record", file("none.syx"), "--port", in, "--idle", "0.3"}, 7, "nothing was recorded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = run(c.args);
        EXPECT_EQ(o.code, c.code);
        // One line, beside the note that a record has begun.
        QList<QByteArray> lines = o.err.split('\n');
        lines.removeIf([](const QByteArray& l) { return l.startsWith("parvolin: recording from"); });
        ASSERT_EQ(lines.size(), 2) << o.err.toStdString();
        EXPECT_TRUE(lines[0].startsWith("parvolin: ") && lines[1].isEmpty()) << o.err.toStdString();
        EXPECT_TRUE(lines[0].contains(c.message)) << o.err.toStdString();
    }

    // A recording that cannot be written is reported, not lost silently.
    const Outcome unwritable = record({file("no/such/folder/x.syx"), "--idle", "1"}, {{0xF0, 0x01, 0xF7}});
    EXPECT_EQ(unwritable.code, 5);
    EXPECT_TRUE(unwritable.err.endsWith("parvolin: cannot write " + file("no/such/folder/x.syx").toUtf8() + "\n"))
        << unwritable.err.toStdString();
}

#else
TEST(CommandLine, NeedsJack) { FAIL() << "built without JACK: install libjack-jackd2-dev (scripts/setup)"; }
#endif
