// The program run from the command line against a JACK peer: what it records
// and sends, how it fails, and how Ctrl+C ends it.

#include <gtest/gtest.h>

#ifdef PARVOLIN_HAVE_JACK
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Done: 0, or 8 when a loaded machine's server missed cycles while data moved
// and the run says so; the bytes are checked on their own.
bool wentWhole(const Outcome& o) {
    return o.code == 0 || (o.code == 8 && o.err.contains("driver cycles missed") && !o.err.contains("went away") &&
                           !o.err.contains("only the first"));
}

// The same for a record that --strict fails: 6, or 8 first when cycles were missed.
bool failedStrict(const Outcome& o) { return o.code == 6 || (o.code == 8 && o.err.contains("driver cycles missed")); }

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
    void start(QProcess& p, const QStringList& args, const QString& program = PARVOLIN_EXE) {
        p.start(program, args);
        ASSERT_TRUE(p.waitForStarted());
    }
    static Outcome finish(QProcess& p, const QByteArray& errBefore = {}) {
        p.closeWriteChannel();
        if (p.state() != QProcess::NotRunning) {
            EXPECT_TRUE(p.waitForFinished(60000)) << "still running: " << p.arguments().join(' ').toStdString();
        }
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
    Outcome run(const QStringList& args, const QByteArray& input = {}, const QProcessEnvironment& env = {},
                const QString& program = PARVOLIN_EXE) {
        QProcess p;
        if (!env.isEmpty()) p.setProcessEnvironment(env);
        start(p, args, program);
        if (!input.isEmpty()) p.write(input);
        return finish(p);
    }
    // A program that ends while the server stands still leaves its client in
    // the server's graph (jackd2's libjack cannot close it safely then), and
    // jackd in sync mode waits ten client timeouts, 50 s here, for that client
    // in each cycle that follows until it has dropped it. Later tests get a
    // new server instead.
    void newServer() {
        server().stop();
        peer.close();
        ASSERT_TRUE(server().start()) << server().error();
        ASSERT_TRUE(openPeer());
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
    EXPECT_TRUE(wentWhole(raw)) << raw.err.toStdString();
    EXPECT_EQ(read(file("dump.syx")), bytes(concat({a, b})));
    EXPECT_TRUE(raw.err.contains("recorded 305 bytes")) << raw.err.toStdString();
    EXPECT_TRUE(raw.err.contains("framing: every F0 closed")) << raw.err.toStdString();

    // By the extension, in any letter case: the MIDI file export.
    const Outcome midi = record({file("dump.MID"), "--idle", "1"}, events);
    EXPECT_TRUE(wentWhole(midi)) << midi.err.toStdString();
    const QByteArray smf = read(file("dump.MID"));
    EXPECT_TRUE(smf.startsWith("MThd")) << "not a MIDI file";
    EXPECT_TRUE(smf.contains(bytes(Bytes(a.begin() + 1, a.end())))) << "the message is not in the file";

    // To standard output, ended by the byte count.
    const Outcome out = record({"-", "--count", "300"}, events);
    EXPECT_TRUE(wentWhole(out)) << out.err.toStdString();
    EXPECT_TRUE(out.out.startsWith(bytes(a))) << "got " << out.out.size() << " bytes";
}

TEST_F(CommandLine, FramingErrorIsReportedAndFailsOnlyWhenStrict) {
    const std::vector<Bytes> broken = {{0xF0, 0x01, 0x02}, {0xF0, 0x03, 0xF7}};
    const Outcome lenient = record({file("a.syx"), "--idle", "1"}, broken);
    EXPECT_TRUE(wentWhole(lenient)) << lenient.err.toStdString();
    EXPECT_TRUE(lenient.err.contains("framing error: F0 inside an open message")) << lenient.err.toStdString();

    const Outcome strict = record({file("b.syx"), "--idle", "1", "--strict"}, broken);
    EXPECT_TRUE(failedStrict(strict)) << strict.err.toStdString();
    EXPECT_EQ(read(file("b.syx")).size(), 6) << "the recording is written all the same";
}

TEST_F(CommandLine, SendsInPacketsWithTheirPausesLikeTheWindow) {
    const Bytes big = jacktest::sysex(300, 1), small = jacktest::sysex(3, 2), full = jacktest::sysex(128, 3);
    Bytes tail(200);
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(i == 0 ? 0xF0 : i & 0x7F);  // no F7 at the end
    // A stray F7 too, where the server can carry it.
    Bytes stray;
    if (!jacktest::serverCutsSysex()) stray.push_back(0xF7);
    const QString name = write("out.syx", concat({big, small, stray, full, tail}));
    const Outcome sent = run({"send", name, "--port", QString::fromStdString(peer.inName()), "--packet-size", "128",
                              "--delay", "15", "--f7-delay", "10"});
    EXPECT_TRUE(wentWhole(sent)) << sent.err.toStdString();
    // A loaded machine may add the missed-cycles warning; progress never comes.
    EXPECT_FALSE(sent.err.contains('%')) << "no progress when standard error is no terminal: "
                                        << sent.err.toStdString();
    // At most 128 bytes, cut after every F7.
    const auto part = [](const Bytes& m, size_t from, size_t n) { return Bytes(m.begin() + from, m.begin() + from + n); };
    std::vector<Bytes> packets = {part(big, 0, 128), part(big, 128, 128), part(big, 256, 44), small};
    if (!stray.empty()) packets.push_back(stray);
    for (const Bytes& p : {full, part(tail, 0, 128), part(tail, 128, 72)}) packets.push_back(p);
    expectPackets(packets, 15, 10);
}

// On a terminal the progress line tells the message of all and, once the pace
// is known, the time left. The terminal is script(1)'s (bsdutils).
TEST_F(CommandLine, ProgressOnATerminalTellsTheMessageAndTheTimeLeft) {
    const QString name = write("three.syx", concat({jacktest::sysex(300, 1), jacktest::sysex(300, 2), jacktest::sysex(300, 3)}));
    const QStringList command = {PARVOLIN_EXE, "send", name, "--port", QString::fromStdString(peer.inName()),
                                 "--packet-size", "128", "--delay", "200", "--f7-delay", "0"};
    QStringList quoted;
    for (const QString& a : command) quoted << "'" + a + "'";
    Outcome sent = run({"-qec", quoted.join(' '), "/dev/null"}, {}, {}, "script");
    sent.err = sent.out;  // the terminal carries both streams, a loaded server's warning too
    EXPECT_TRUE(wentWhole(sent)) << sent.out.toStdString();
    EXPECT_TRUE(sent.out.contains("message 1 of 3")) << sent.out.toStdString();
    EXPECT_TRUE(sent.out.contains("sending 100%, message 3 of 3, 0:00 left")) << sent.out.toStdString();
}

TEST_F(CommandLine, SendFromStandardInputTakesTheStoredSettings) {
    QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Parvolin");
    QFile store(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Parvolin/Parvolin.conf");
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write("[General]\npacketSize=64\npacketDelay=12\nf7_delay=0\n");
    store.close();
    const Bytes m = jacktest::sysex(150, 4);
    const Outcome sent = run({"send", "-", "--port", QString::fromStdString(peer.inName())}, bytes(m));
    EXPECT_TRUE(wentWhole(sent)) << sent.err.toStdString();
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
    EXPECT_TRUE(wentWhole(ended)) << ended.err.toStdString();
    EXPECT_EQ(read(file("rec.syx")), bytes(r));

    // A closed terminal ends a record as SIGTERM does: the take is written and
    // no temporary file stays.
    QProcess hungUp;
    start(hungUp, {"record", file("hup.syx"), "--port", QString::fromStdString(peer.outName())});
    err.clear();
    ASSERT_TRUE(waitRecording(hungUp, err)) << err.toStdString();
    peer.play({r}, 128);
    std::this_thread::sleep_for(500ms);
    ::kill(static_cast<pid_t>(hungUp.processId()), SIGHUP);
    const Outcome hup = finish(hungUp, err);
    EXPECT_TRUE(wentWhole(hup)) << hup.code << ": " << hup.err.toStdString();
    EXPECT_EQ(read(file("hup.syx")), bytes(r));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".hup.syx."), QStringList());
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
        // A lone name of a file that is not there: what the window would have opened.
        {{file("typo.syx")}, 5, "typo.syx - No such file or directory"},
        {{"--", "typo.syx"}, 5, "cannot open typo.syx - No such file or directory"},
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
        {{"send", file("missing.syx"), "--port", out}, 5, ".syx - No such file or directory"},
        {{"send", dir.path(), "--port", out}, 5, " - not a regular file"},
        {{"send", write("empty.syx", {}), "--port", out}, 5, "is empty"},
        {{"send", write("broken.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 9}), "--port", out}, 5,
         " - it begins as a MIDI file but does not parse"},
        {{"record", file("none.syx"), "--port", in, "--idle", "0.3"}, 7, "nothing was recorded"},
        // Known before the port opens, so before the instrument sends anything.
        {{"record", file("no/such/folder/x.syx"), "--port", in}, 5,
         "No such file or directory"},
        {{"record", dir.path(), "--port", in}, 5, "it is a folder"},
        {{"record", data, "--verify", "2", "--port", in}, 2, "--verify applies only with --request"},
        {{"record", data, "--request", "F0 F7", "--verify", "1"}, 2, "--verify takes a whole number of takes from 2"},
        {{"identify", data}, 2, "identify takes no FILE"},
        {{"identify", "--port", out}, 2, "--port does not apply to identify"},
        {{"identify", "--wait", "0"}, 2, "--wait takes a whole number of milliseconds"},
        {{"identify", "--out", "nosuch:port"}, 3, "no MIDI OUT port nosuch:port"},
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

}

// Two JACK ports whose names agree in their first 31 bytes, the length of a
// device record's name: the record shows them alike, the whole names differ.
TEST_F(CommandLine, PortsAreChosenByTheirWholeNames) {
    jacktest::JackPeer twin;
    ASSERT_TRUE(twin.open("parvolin-peer-with-a-long-name-yy"));
    // A physical port is listed first, so a match by the cut name would take it.
    const std::string decoy = twin.addPort("decoy", false, true);
    ASSERT_FALSE(decoy.empty());
    const QString in = QString::fromStdString(twin.inName());
    ASSERT_EQ(in.left(31), QString::fromStdString(decoy).left(31));

    const Outcome list = run({"list"});
    EXPECT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.contains("\t" + in.toUtf8() + "\n")) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains("\t" + QByteArray::fromStdString(decoy) + "\n")) << list.out.toStdString();

    const Bytes m = jacktest::sysex(40, 3);
    const QString data = write("m.syx", m);
    for (const QString& name : {in, in.left(in.size() - 1)}) {  // whole, and the start of one name
        SCOPED_TRACE(name.toStdString());
        twin.clearReceived();
        const Outcome sent = run({"send", data, "--port", name});
        EXPECT_TRUE(wentWhole(sent)) << sent.err.toStdString();
        ASSERT_TRUE(waitFor([&] { return twin.receivedBytes() >= m.size(); }, 5s)) << "the named port got nothing";
        EXPECT_EQ(twin.received().front().bytes, m);
    }

    // The start of both names: no guess, the candidates are named.
    const Outcome ambiguous = run({"send", data, "--port", in.left(31)});
    EXPECT_EQ(ambiguous.code, 3);
    EXPECT_TRUE(ambiguous.err.contains("is ambiguous") && ambiguous.err.contains(in.toUtf8()) &&
                ambiguous.err.contains(QByteArray::fromStdString(decoy)))
        << ambiguous.err.toStdString();
    twin.close();
}

// What a script reads from the status alone.
TEST_F(CommandLine, ArgumentsAndEmptyListsHaveTheirStatus) {
    QProcessEnvironment noServer = QProcessEnvironment::systemEnvironment();
    noServer.insert("JACK_DEFAULT_SERVER", "parvolin-no-such-server");
    noServer.insert("JACK_NO_START_SERVER", "1");
    noServer.insert("PIPEWIRE_REMOTE", "parvolin-no-such-server");
    const QString rec = file("r.syx"), in = QString::fromStdString(peer.outName());
    struct Case {
        QStringList args;
        QProcessEnvironment env;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {{"list"}, noServer, 3, "no MIDI ports found"},
        {{"record", rec, "--port", in, "--idle", "nan"}, {}, 2, "--idle takes a number of seconds"},
        {{"record", rec, "--port", in, "--idle", "inf"}, {}, 2, "--idle takes a number of seconds"},
        {{"record", rec, "--port", in, "--idle", "1e308"}, {}, 2, "--idle takes a number of seconds"},
        {{"record", rec, "--port", in, "--idle", "-1"}, {}, 2, "--idle takes a number of seconds"},
        {{"send", rec, "--port", ""}, {}, 3, "no MIDI OUT port"},
        {{"record", rec, "--port", in, "--request", "@"}, {}, 2, "--request @ names no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = run(c.args, {}, c.env);
        EXPECT_EQ(o.code, c.code);
        EXPECT_TRUE(o.err.startsWith("parvolin: ") && o.err.contains(c.message)) << o.err.toStdString();
    }
    // A name that is no UTF-8 is shown as its bytes, never as an index of ours.
    QProcess latin;
    latin.start("/bin/sh", {"-c", "exec \"$0\" \"$(printf 'fr\\351b')\"", PARVOLIN_EXE});
    const Outcome odd = finish(latin);
    EXPECT_EQ(odd.code, 2);
    EXPECT_TRUE(odd.err.contains("unknown command 'fr\\xE9b'")) << odd.err.toStdString();
    QProcess latinHex;
    latinHex.start("/bin/sh", {"-c", "exec \"$0\" send --hex \"$(printf 'F0 \\351')\" --port \"$1\"", PARVOLIN_EXE,
                               QString::fromStdString(peer.inName())});
    const Outcome oddHex = finish(latinHex);
    EXPECT_EQ(oddHex.code, 2);
    EXPECT_TRUE(oddHex.err.contains("--hex: '\\xE9' at character 4 is no hex digit")) << oddHex.err.toStdString();
    const Outcome all = run({"--help-all"});
    EXPECT_EQ(all.code, 0) << all.err.toStdString();
    EXPECT_TRUE(all.out.startsWith("Usage: parvolin ")) << all.out.left(80).toStdString();

    const Outcome help = run({"--help"});
    EXPECT_TRUE(help.out.startsWith("Usage: parvolin ")) << help.out.left(80).toStdString();
    EXPECT_TRUE(help.out.contains("8    done, but data was or may have been lost")) << help.out.toStdString();
}

// Data lost, or maybe lost, on the way: the run goes to its end, writes what
// it has, and says so in its status.
TEST_F(CommandLine, LossOnTheWayHasItsOwnStatus) {
    // Missed cycles while data flows: the server held still for a moment.
    const Bytes message = jacktest::sysex(6000, 4);
    QProcess p;
    start(p, {"record", file("xrun.syx"), "--idle", "2", "--port", QString::fromStdString(peer.outName())});
    QByteArray err;
    ASSERT_TRUE(waitRecording(p, err)) << err.toStdString();
    peer.play(jacktest::chunked(message, 64), 64);  // about 0.5 s
    std::this_thread::sleep_for(150ms);
    server().pause();
    std::this_thread::sleep_for(150ms);
    server().resume();
    const Outcome xrun = finish(p, err);
    EXPECT_EQ(xrun.code, 8) << xrun.err.toStdString();
    EXPECT_TRUE(xrun.err.contains("driver cycles missed")) << xrun.err.toStdString();
    EXPECT_FALSE(read(file("xrun.syx")).isEmpty()) << "what came is written";

    // A server that stops answering takes the port away.
    QProcess q;
    start(q, {"record", file("gone.syx"), "--port", QString::fromStdString(peer.outName())});
    err.clear();
    ASSERT_TRUE(waitRecording(q, err)) << err.toStdString();
    const Bytes m = jacktest::sysex(200, 6);
    peer.play({m}, 128);
    ASSERT_TRUE(peer.waitPlayed(5s));
    std::this_thread::sleep_for(300ms);
    server().pause();
    const bool ended = q.waitForFinished(20000);  // the driver gives a silent server two seconds
    const Outcome gone = finish(q, err);
    newServer();
    EXPECT_TRUE(ended);
    EXPECT_EQ(gone.code, 8) << gone.err.toStdString();
    EXPECT_TRUE(gone.err.contains("the MIDI IN port went away - the JACK server stopped answering"))
        << gone.err.toStdString();
    EXPECT_EQ(read(file("gone.syx")), bytes(m)) << "what came before is written";
}

// More than a recording holds, in messages that fill it exactly: the bytes
// past the limit are counted and told, whether a driver's block straddles the
// limit or the recording fills before the next block comes.
TEST_F(CommandLine, BytesPastAFullRecordingAreCountedAndTold) {
    std::vector<Bytes> dump;
    for (int m = 0; m < 1200; ++m) dump.push_back(jacktest::sysex(1000, static_cast<uint8_t>(m)));
    const auto perCycle = static_cast<size_t>(300000.0 * peer.period() / peer.sampleRate());  // 300 KB/s
    const auto told = [](const Outcome& o) {
        EXPECT_EQ(o.code, 8) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains("the recording is full at 1000000 bytes; ")) << o.err.toStdString();
        if (!o.err.contains(" bytes lost")) {  // a loaded server's losses come off the count
            EXPECT_TRUE(o.err.contains("; 200000 bytes after that were dropped")) << o.err.toStdString();
        }
    };
    QProcess p;
    start(p, {"record", file("full.syx"), "--port", QString::fromStdString(peer.outName())});
    QByteArray err;
    ASSERT_TRUE(waitRecording(p, err)) << err.toStdString();
    peer.play(dump, perCycle);
    told(finish(p, err));
    EXPECT_EQ(read(file("full.syx")).size(), 1000000);

    const Bytes request = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    peer.answer(request, dump, perCycle);
    told(run({"record", file("asked.syx"), "--port", QString::fromStdString(peer.outName()), "--out",
              QString::fromStdString(peer.inName()), "--request", "F07E7F0601F7"}));
    EXPECT_EQ(read(file("asked.syx")).size(), 1000000);
}

// A Standard MIDI File of one track holding these messages as F0 events.
Bytes midiFileOf(const std::vector<Bytes>& messages) {
    Bytes track;
    for (const Bytes& m : messages) {
        track.push_back(0x00);
        track.push_back(0xF0);
        const size_t length = m.size() - 1;
        for (int shift = 21; shift > 0; shift -= 7)
            if (length >> shift) track.push_back(static_cast<uint8_t>(0x80 | ((length >> shift) & 0x7F)));
        track.push_back(static_cast<uint8_t>(length & 0x7F));
        track.insert(track.end(), m.begin() + 1, m.end());
    }
    for (uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) track.push_back(b);
    Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<uint8_t>(track.size() >> shift));
    f.insert(f.end(), track.begin(), track.end());
    return f;
}

// Every load past the 1,000,000 bytes says what it left out and ends with the
// loss status; a MIDI file is cut only between messages.
TEST_F(CommandLine, ALoadPastTheLimitIsCutAndTold) {
    std::vector<Bytes> messages;
    for (uint8_t k = 0; k < 12; ++k) messages.push_back(jacktest::sysex(99900, k));  // 1,198,800 bytes
    const QStringList fast = {"--port", QString::fromStdString(peer.inName()), "--packet-size", "8192", "--delay", "1"};
    const Outcome midi = run(QStringList{"send", write("big.mid", midiFileOf(messages))} + fast);
    EXPECT_EQ(midi.code, 8) << midi.err.toStdString();
    EXPECT_TRUE(midi.err.contains("only the first 10 messages (999000 bytes)")) << midi.err.toStdString();
    ASSERT_TRUE(waitFor([&] { return peer.receivedBytes() >= 999000; }, 20s));
    Bytes got;
    for (const auto& e : peer.received()) got.insert(got.end(), e.bytes.begin(), e.bytes.end());
    EXPECT_EQ(got, concat(std::vector<Bytes>(messages.begin(), messages.begin() + 10))) << "whole messages only";

    peer.clearReceived();
    const Outcome raw = run(QStringList{"send", "-"} + fast, bytes(concat(messages)));
    EXPECT_EQ(raw.code, 8) << raw.err.toStdString();
    EXPECT_TRUE(raw.err.contains("only the first 1000000 bytes of standard input are used")) << raw.err.toStdString();
}

// A stream that fails is no stream that ended: a socket reset after 3,000 bytes.
TEST_F(CommandLine, AReadErrorOnStandardInputSendsNothing) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const Bytes m = jacktest::sysex(3000, 1);
    ASSERT_EQ(::write(ends[0], m.data(), m.size()), static_cast<ssize_t>(m.size()));
    // Unread bytes in the closing end's queue make the close a reset for the other.
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    ::close(ends[0]);
    QProcess p;
    const int socket = ends[1];
    p.setChildProcessModifier([socket] { ::dup2(socket, STDIN_FILENO); });
    start(p, {"send", "-", "--port", QString::fromStdString(peer.inName())});
    ::close(socket);
    const Outcome o = finish(p);
    EXPECT_EQ(o.code, 5) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("cannot read standard input - ")) << o.err.toStdString();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(peer.receivedBytes(), 0u);
}

// Names that are no UTF-8 reach the file system as the bytes given.
TEST_F(CommandLine, FileNamesAreTheBytesGiven) {
    const QByteArray folder = QFile::encodeName(dir.path());
    const Bytes first = jacktest::sysex(30, 1), second = jacktest::sysex(40, 2);
    const QString recordTo = QString("exec \"$0\" record \"%1/$(printf 'take_\\%2.syx')\" --idle 1 --port %3")
                                 .arg(dir.path(), "%1", QString::fromStdString(peer.outName()));
    for (auto [octal, data] : {std::pair{"351", first}, std::pair{"350", second}}) {
        QProcess p;
        p.setProgram("/bin/sh");
        p.setArguments({"-c", recordTo.arg(octal), PARVOLIN_EXE});
        p.start();
        QByteArray err;
        ASSERT_TRUE(waitRecording(p, err)) << err.toStdString();
        peer.play({data}, 128);
        const Outcome o = finish(p, err);
        EXPECT_TRUE(wentWhole(o)) << o.err.toStdString();
    }
    const auto readBytes = [&](const char* name) {
        QFile f;
        const std::string path = folder.toStdString() + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return QByteArray();
        return f.readAll();
    };
    EXPECT_EQ(readBytes("take_\xE9.syx"), bytes(first));
    EXPECT_EQ(readBytes("take_\xE8.syx"), bytes(second));

    // Sent from such a name; a name that is missing is shown readably.
    QProcess send;
    send.setProgram("/bin/sh");
    send.setArguments({"-c", QString("exec \"$0\" send \"%1/$(printf 'take_\\350.syx')\" --port %2")
                                 .arg(dir.path(), QString::fromStdString(peer.inName())),
                       PARVOLIN_EXE});
    send.start();
    const Outcome sent = finish(send);
    EXPECT_TRUE(wentWhole(sent)) << sent.err.toStdString();
    ASSERT_TRUE(waitFor([&] { return peer.receivedBytes() >= second.size(); }, 5s));
    QProcess missing;
    missing.setProgram("/bin/sh");
    missing.setArguments({"-c", QString("exec \"$0\" send \"$(printf 'no_\\351.syx')\"") , PARVOLIN_EXE});
    missing.start();
    const Outcome none = finish(missing);
    EXPECT_EQ(none.code, 5);
    EXPECT_TRUE(none.err.contains("cannot read no_\\xE9.syx - No such file or directory")) << none.err.toStdString();
    // The temporary folder's own removal reads names as UTF-8 and would miss these.
    for (const char* name : {"take_\xE9.syx", "take_\xE8.syx"}) ::unlink((folder.toStdString() + "/" + name).c_str());
}

// A MIDI file keeps complete messages only: the take's open end is told.
TEST_F(CommandLine, AMidiFileThatLeavesBytesOutSaysSo) {
    const std::vector<Bytes> events = jacktest::chunked(jacktest::sysex(20000, 3), 512);
    const Outcome lenient = record({file("cut.mid"), "--count", "3000"}, events);
    EXPECT_TRUE(wentWhole(lenient)) << lenient.err.toStdString();
    const QByteArray count =
        QRegularExpression("recorded (\\d+) bytes\n").match(QString::fromUtf8(lenient.err)).captured(1).toUtf8();
    EXPECT_GE(count.toInt(), 3000) << lenient.err.toStdString();
    EXPECT_TRUE(lenient.err.contains("warning: the MIDI file leaves out " + count + " of the " + count + " bytes recorded"))
        << lenient.err.toStdString();
    const Outcome strict = record({file("strict.mid"), "--count", "3000", "--strict"}, events);
    EXPECT_TRUE(failedStrict(strict)) << strict.err.toStdString();
    EXPECT_TRUE(strict.err.contains("leaves out")) << strict.err.toStdString();
}

// A target that is a link: the file it points to takes the recording, the link stays.
TEST_F(CommandLine, ARecordThroughALinkWritesTheFileItPointsTo) {
    write("real.syx", {0xF0, 0x00, 0xF7});
    ASSERT_TRUE(QFile::link(file("real.syx"), file("link.syx")));
    const Bytes m = jacktest::sysex(50, 7);
    const Outcome o = record({file("link.syx"), "--idle", "1"}, {m});
    EXPECT_TRUE(wentWhole(o)) << o.err.toStdString();
    EXPECT_TRUE(QFileInfo(file("link.syx")).isSymLink());
    EXPECT_EQ(read(file("real.syx")), bytes(m));
}

// The final write that fails keeps the take and names where.
TEST_F(CommandLine, ATakeWhoseWriteFailsIsKept) {
    const Bytes m = jacktest::sysex(500, 9);
    QProcess p;
    start(p, {"record", file("later.syx"), "--idle", "1", "--port", QString::fromStdString(peer.outName())});
    QByteArray err;
    ASSERT_TRUE(waitRecording(p, err)) << err.toStdString();
    ASSERT_TRUE(QDir().mkdir(file("later.syx")));  // the target's place taken meanwhile
    peer.play({m}, 128);
    const Outcome o = finish(p, err);
    EXPECT_EQ(o.code, 5) << o.err.toStdString();
    const QString told = QString::fromUtf8(o.err);
    const int at = told.indexOf("the take is kept in ");
    ASSERT_GE(at, 0) << o.err.toStdString();
    const QString kept = told.mid(at + 20).trimmed();
    EXPECT_TRUE(kept.startsWith(dir.path() + "/.later.syx.")) << kept.toStdString();
    EXPECT_EQ(read(kept), bytes(m));
}

// Bytes typed on the command line go out through the same sender.
TEST_F(CommandLine, SendsTheBytesGivenAsHex) {
    const Outcome sent = run({"send", "--hex", "F0 7E 7F 06 01 F7 f07e7f0601f7", "--port",
                              QString::fromStdString(peer.inName())});
    EXPECT_TRUE(wentWhole(sent)) << sent.err.toStdString();
    const Bytes want = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7, 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    ASSERT_TRUE(waitFor([&] { return peer.receivedBytes() >= want.size(); }, 5s));
    Bytes got;
    for (const auto& e : peer.received()) got.insert(got.end(), e.bytes.begin(), e.bytes.end());
    EXPECT_EQ(got, want);

    const std::pair<QStringList, const char*> refused[] = {
        {{"send", "--hex", "F0 7G F7"}, "--hex: 'G' at character 5 is no hex digit"},
        {{"send", "--hex", "F0 7 F7"}, "--hex: the byte at character 4 has one digit only"},
        {{"send", "--hex", " "}, "--hex takes hex bytes"},
        {{"send", "--hex", "F0 F7", file("x.syx")}, "send --hex takes no FILE"},
    };
    peer.clearReceived();
    for (const auto& [args, message] : refused) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome o = run(args + QStringList{"--port", QString::fromStdString(peer.inName())});
        EXPECT_EQ(o.code, 2);
        EXPECT_TRUE(o.err.contains(message)) << o.err.toStdString();
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(peer.receivedBytes(), 0u);
}

// A link checked byte for byte: a peer that hands everything back passes; one
// that drops what comes faster than it can take fails with the first
// difference, and the search finds a setting it keeps up with.
TEST_F(CommandLine, LoopbackChecksALinkAndFindsItsSafeSetting) {
    peer.echo();
    const QStringList cable = {"--out", QString::fromStdString(peer.inName()), "--in",
                               QString::fromStdString(peer.outName())};
    const Outcome whole = run(QStringList{"loopback", "--packet-size", "1024", "--delay", "10"} + cable);
    // A server that missed cycles may lose events on any link: then the check must fail.
    if (peer.xruns() == 0) {
        EXPECT_EQ(whole.code, 0) << whole.err.toStdString();
        EXPECT_TRUE(whole.err.contains("identical")) << whole.err.toStdString();
    } else {
        EXPECT_TRUE(whole.code == 0 || whole.code == 9) << whole.err.toStdString();
    }
    // A file of the user's, with a short message outside SysEx the port drops.
    const QString data = write("mine.syx", concat({jacktest::sysex(3000, 5), {0x90, 0x3C, 0x40}, jacktest::sysex(20, 6)}));
    const Outcome file = run(QStringList{"loopback", data, "--packet-size", "512", "--delay", "10"} + cable);
    EXPECT_TRUE(file.code == 0 || peer.xruns() > 0) << file.err.toStdString();

    // At most 8,000 bytes a second, 300 at once: 1,024-byte packets never pass.
    constexpr size_t kRate = 8000;
    jacktest::JackPeer slow;
    ASSERT_TRUE(slow.open("slow"));
    slow.echo(kRate, 300);
    const QStringList slowLink = {"--out", QString::fromStdString(slow.inName()), "--in",
                                  QString::fromStdString(slow.outName())};
    const Outcome dropped = run(QStringList{"loopback", "--packet-size", "1024", "--delay", "10"} + slowLink);
    EXPECT_EQ(dropped.code, 9) << dropped.err.toStdString();
    EXPECT_TRUE(dropped.err.contains("first difference at byte ")) << dropped.err.toStdString();
    EXPECT_TRUE(dropped.err.contains(" bytes lost")) << dropped.err.toStdString();
    EXPECT_FALSE(dropped.err.contains("; 0 bytes lost")) << dropped.err.toStdString();

    const Outcome found = run(QStringList{"loopback", "--find-safe", "--save", "--f7-delay", "0"} + slowLink);
    EXPECT_EQ(found.code, 0) << found.err.toStdString();
    const QRegularExpressionMatch m =
        QRegularExpression("fastest safe setting: packet size (\\d+), delay (\\d+) ms").match(QString::fromUtf8(found.err));
    ASSERT_TRUE(m.hasMatch()) << found.err.toStdString();
    const int size = m.captured(1).toInt(), delay = m.captured(2).toInt();
    // A loaded machine only slows the sender, so a setting that passed three
    // times kept within the rate; the steps are at most twice apart.
    EXPECT_LE(size * 1000 / delay, static_cast<int>(2 * kRate)) << found.err.toStdString();
    EXPECT_TRUE(found.err.contains("packet size 1024, delay 10 ms, F7 delay 0 ms: ")) << found.err.toStdString();
    QFile store(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Parvolin/Parvolin.conf");
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const QByteArray stored = store.readAll();
    EXPECT_TRUE(stored.contains("packetSize=" + QByteArray::number(size) + "\n")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("packetDelay=" + QByteArray::number(delay) + "\n")) << stored.toStdString();
    EXPECT_FALSE(stored.contains("selectedMidiInName")) << "the ports of the check are not stored";
    slow.close();
}

// A link that hands back more than it got differs, as one that loses bytes
// does: the check fails with what it saw, and the search goes on. A setting
// found that cannot be stored is not said to be stored.
TEST_F(CommandLine, ALinkThatAddsBytesDiffersAndASaveThatFailsIsNoSuccess) {
    const QStringList cable = {"--out", QString::fromStdString(peer.inName()), "--in",
                               QString::fromStdString(peer.outName())};
    peer.echo(0, 0, 2);  // every event back twice
    const Outcome doubled = run(QStringList{"loopback", "--packet-size", "1024", "--delay", "10"} + cable);
    EXPECT_EQ(doubled.code, 9) << doubled.err.toStdString();
    EXPECT_TRUE(doubled.err.contains(" bytes more than sent")) << doubled.err.toStdString();
    EXPECT_FALSE(doubled.err.contains("took only")) << doubled.err.toStdString();

    QProcess search;
    start(search, QStringList{"loopback", "--find-safe"} + cable);
    search.setReadChannel(QProcess::StandardError);
    QByteArray err;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!err.contains("packet size 512, delay 10 ms") && search.state() != QProcess::NotRunning &&
           std::chrono::steady_clock::now() < until) {
        search.waitForReadyRead(50);
        err += search.readAllStandardError();
    }
    ::kill(static_cast<pid_t>(search.processId()), SIGINT);
    const Outcome searched = finish(search, err);
    EXPECT_TRUE(searched.err.contains("packet size 512, delay 10 ms")) << searched.err.toStdString();
    EXPECT_EQ(searched.code, 130) << searched.err.toStdString();

    peer.echo();
    QProcessEnvironment unwritable = QProcessEnvironment::systemEnvironment();
    unwritable.insert("XDG_CONFIG_HOME", write("plain", {0x00}) + "/config");  // under a plain file
    const Outcome notStored =
        run(QStringList{"loopback", "--find-safe", "--save", "--f7-delay", "0"} + cable, {}, unwritable);
    EXPECT_EQ(notStored.code, 5) << notStored.err.toStdString();
    EXPECT_TRUE(notStored.err.contains("fastest safe setting")) << notStored.err.toStdString();
    EXPECT_TRUE(notStored.err.contains("could not be stored")) << notStored.err.toStdString();
    EXPECT_FALSE(notStored.err.contains("stored as the settings")) << notStored.err.toStdString();
}

// A reader that has gone: the record tells it and ends with a status, not a signal.
TEST_F(CommandLine, AClosedOutputPipeIsAFailedWrite) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", dir.path());
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([] {
        int ends[2];
        if (::pipe(ends) != 0) ::_exit(99);
        ::close(ends[0]);
        ::dup2(ends[1], STDOUT_FILENO);
    });
    start(p, {"record", "-", "--port", QString::fromStdString(peer.outName())});
    QByteArray err;
    ASSERT_TRUE(waitRecording(p, err)) << err.toStdString();
    const Bytes m = jacktest::sysex(300, 2);
    peer.play({m}, 128);
    ASSERT_TRUE(peer.waitPlayed(5s));
    std::this_thread::sleep_for(300ms);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    const Outcome o = finish(p, err);
    EXPECT_EQ(o.code, 5) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("cannot write standard output - Broken pipe")) << o.err.toStdString();
    const QString told = QString::fromUtf8(o.err);
    const int at = told.indexOf("the take is kept in ");
    ASSERT_GE(at, 0) << o.err.toStdString();
    const QString kept = told.mid(at + 20).trimmed();
    EXPECT_TRUE(kept.startsWith(dir.path() + "/parvolin-take-")) << kept.toStdString();
    EXPECT_EQ(read(kept), bytes(m));
}

// Two of our sends never share a port: the second is busy while the first
// runs. Another program's connection to the port is only warned about.
TEST_F(CommandLine, ASecondSendOfOursIsBusyAndOtherWritersAreWarnedAbout) {
    const auto messages = [](int count, uint8_t fill) {
        Bytes all;
        for (int k = 0; k < count; ++k) {
            Bytes m(64, fill);
            m.front() = 0xF0;
            m.back() = 0xF7;
            all.insert(all.end(), m.begin(), m.end());
        }
        return all;
    };
    const QString out = QString::fromStdString(peer.inName());
    const QString second = write("second.syx", messages(3, 0x22));
    QProcess running;
    start(running, {"send", write("first.syx", messages(300, 0x11)), "--port", out, "--packet-size", "64", "--delay",
                    "20"});
    ASSERT_TRUE(waitFor([&] { return peer.receivedBytes() >= 200; }, 10s));
    const Outcome refused = run({"send", second, "--port", out});
    EXPECT_EQ(refused.code, 4);
    EXPECT_TRUE(refused.err.contains("MIDI OUT port " + out.toUtf8() + " is busy - another Parvolin is sending to it"))
        << refused.err.toStdString();
    // Killed outright, a client leaves a dummy server hanging; its lock the
    // kernel drops is tested in the ALSA machine.
    ::kill(static_cast<pid_t>(running.processId()), SIGINT);
    running.waitForFinished();
    for (const auto& e : peer.received())
        EXPECT_EQ(std::count(e.bytes.begin(), e.bytes.end(), 0x22), 0) << "bytes of the refused send arrived";

    peer.clearReceived();
    const Outcome alone = run({"send", second, "--port", out});
    EXPECT_TRUE(wentWhole(alone)) << "a stopped sender keeps its lock: " << alone.err.toStdString();
    EXPECT_FALSE(alone.err.contains("other programs")) << alone.err.toStdString();

    ASSERT_TRUE(peer.connect(peer.outName(), peer.inName()));
    const Outcome shared = run({"send", second, "--port", out});
    EXPECT_TRUE(wentWhole(shared)) << shared.err.toStdString();
    EXPECT_TRUE(shared.err.contains("parvolin: warning: other programs also send to " + out.toUtf8() +
                                    "; their messages may mix with the SysEx\n"))
        << shared.err.toStdString();
}

TEST_F(CommandLine, AFloodOfLargePacketsArrivesWholeAndTheDepartedPeerFailsTheSend) {
    std::vector<Bytes> messages;
    for (int m = 0; m < 4; ++m) messages.push_back(jacktest::sysex(65536, static_cast<uint8_t>(m + 1)));
    const Bytes flood = concat(messages);
    const QString name = write("flood.syx", flood);
    for (const char* size : {"128", "2048", "8192"}) {
        SCOPED_TRACE(size);
        peer.clearReceived();
        const Outcome sent = run({"send", name, "--port", QString::fromStdString(peer.inName()), "--packet-size", size,
                                  "--delay", "1"});
        EXPECT_TRUE(wentWhole(sent)) << sent.code << ": " << sent.err.toStdString();
        waitFor([&] { return peer.receivedBytes() >= flood.size(); }, 5s);
        Bytes got;
        for (const auto& e : peer.received()) got.insert(got.end(), e.bytes.begin(), e.bytes.end());
        EXPECT_EQ(got.size(), flood.size());
        EXPECT_TRUE(got == flood) << "the bytes differ";
    }

    // The peer quits part-way through a slow send.
    QProcess sending;
    start(sending, {"send", write("slow.syx", jacktest::sysex(2000, 3)), "--port", QString::fromStdString(peer.inName()),
                    "--packet-size", "16", "--delay", "20"});
    ASSERT_TRUE(waitFor([&] { return peer.receivedBytes() >= flood.size() + 48; }, 10s));
    peer.close();
    const Outcome refused = finish(sending);
    EXPECT_EQ(refused.code, 4) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("the port took only")) << refused.err.toStdString();
}

// A peer that leaves during a pause: the next packet is refused where it is
// handed over, so the count is what the peer received, and the line says why.
TEST_F(CommandLine, APeerThatLeavesDuringAPauseHasNoPacketCountedAfterIt) {
    QProcess sending;
    start(sending, {"send", write("paced.syx", jacktest::sysex(1000, 3)), "--port",
                    QString::fromStdString(peer.inName()), "--packet-size", "50", "--delay", "200"});
    ASSERT_TRUE(waitFor([&] { return peer.receivedBytes() >= 150; }, 10s));
    std::this_thread::sleep_for(50ms);  // well inside the pause after that packet
    peer.close();
    const size_t got = peer.receivedBytes();
    const Outcome o = finish(sending);
    EXPECT_EQ(o.code, 4) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QString("the port took only %1 of 1000 bytes").arg(got).toUtf8()))
        << "the peer got " << got << ": " << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("went away or was disconnected")) << o.err.toStdString();
}

TEST_F(CommandLine, AStalledServerFailsASend) {
    QProcess sending;
    start(sending, {"send", write("big.syx", jacktest::sysex(400000, 3)), "--port", QString::fromStdString(peer.inName()),
                    "--packet-size", "8192", "--delay", "1"});
    if (!waitFor([&] { return peer.receivedBytes() > 0; }, 10s)) {
        sending.kill();
        sending.waitForFinished();
        FAIL() << "nothing arrived: " << sending.readAllStandardError().toStdString();
    }
    server().pause();
    std::thread release([] {
        std::this_thread::sleep_for(30s);
        server().resume();
    });
    release.detach();
    sending.closeWriteChannel();
    const bool ended = sending.waitForFinished(10000);
    if (!ended) sending.kill();
    sending.waitForFinished();
    newServer();
    ASSERT_TRUE(ended) << "the send waited for the server";
    const QByteArray err = sending.readAllStandardError();
    EXPECT_EQ(sending.exitCode(), 4) << err.toStdString();
    EXPECT_TRUE(err.contains("the JACK server stopped answering")) << err.toStdString();
}

#else
TEST(CommandLine, NeedsJack) { FAIL() << "built without JACK: install libjack-jackd2-dev (scripts/setup)"; }
#endif
