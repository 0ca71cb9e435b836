// The program run from the command line against sequencer peers: two of ours
// never send to one port at once, other senders on the port are warned about,
// and a destination that goes away ends the send with its reason.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <thread>

#include "support/AlsaTest.h"

using alsatest::Bytes;
using namespace std::chrono_literals;

namespace {

// The port type of every software peer here, the destination and the keyboard alike.
constexpr unsigned kSoftware = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;

struct Outcome {
    int code = -1;
    QByteArray err;
};

// Polls done every 5 ms and returns false once the limit has passed without it becoming true.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = alsatest::Clock::now() + limit;
    while (!done()) {
        if (alsatest::Clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Messages of 100 bytes, each with its own fill byte: whose bytes arrived shows.
Bytes messages(int count, uint8_t fill) {
    // Example: count 2 with fill 0x33 gives 200 bytes, two runs of F0, 98 bytes of 0x33, F7.
    Bytes all;
    for (int k = 0; k < count; ++k) {
        Bytes m(100, fill);
        m.front() = 0xF0;
        m.back() = 0xF7;
        all.insert(all.end(), m.begin(), m.end());
    }
    return all;
}

}  // namespace

class AlsaSharedPorts : public AlsaTest {
protected:
    // Every test starts with the destination Expander:IN open; a failure to open ends the test
    // here.
    void SetUp() override {
        AlsaTest::SetUp();
        ASSERT_TRUE(dest.open("Expander", "IN", kSoftware));
    }
    QString write(const QString& name, const Bytes& data) {
        QFile f(dir.filePath(name));
        // A failed open is only recorded, and the returned path still names the file.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
        return f.fileName();
    }
    // A slow send to the peer: 100-byte packets, 20 ms apart.
    void startSend(QProcess& p, const QString& file) {
        // At 100 bytes per 20 ms a long file takes seconds, leaving time to act while it is still
        // sending.
        p.start(PARVOLIN_EXE, {"send", file, "--port", QString::fromStdString(dest.name()), "--packet-size", "100",
                               "--delay", "20", "--f7-delay", "0"});
        ASSERT_TRUE(p.waitForStarted());
    }
    static Outcome finish(QProcess& p) {
        EXPECT_TRUE(p.waitForFinished(120000)) << "still running: " << p.arguments().join(' ').toStdString();
        // A process that did not exit normally, such as one killed by a signal, reports code -1.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError()};
    }
    Outcome send(const QString& file) {
        QProcess p;
        startSend(p, file);
        return finish(p);
    }

    alsatest::SeqPeer dest;
    QTemporaryDir dir;
};

TEST_F(AlsaSharedPorts, ASecondSenderToTheSamePortIsBusyUntilTheFirstHasGone) {
    // The first file is 20000 bytes, about 200 packets or 4 seconds; the second is 500 bytes.
    const Bytes first = messages(200, 0x11), second = messages(5, 0x22);
    const QString firstFile = write("first.syx", first), secondFile = write("second.syx", second);
    // Runs twice, stopping the first sender with SIGINT and then with SIGKILL.
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "the first sender is killed" : "the first sender is stopped");
        dest.inbox.clear();
        QProcess running;
        startSend(running, firstFile);
        // Three packets have arrived, so the first sender is surely in the middle of its send.
        ASSERT_TRUE(waitFor([&] { return dest.inbox.size() >= 300; }, 60s));

        const Outcome refused = send(secondFile);
        // Refused with code 4 while the first still holds the port.
        EXPECT_EQ(refused.code, 4);
        EXPECT_TRUE(refused.err.contains("is busy - another Parvolin is sending to it")) << refused.err.toStdString();

        ::kill(static_cast<pid_t>(running.processId()), killed ? SIGKILL : SIGINT);
        finish(running);
        const Bytes got = dest.inbox.bytes();
        // What arrived may be cut short but must be a prefix of the first file: a single 0x22 byte
        // from the second would break it.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), first.begin())) << "bytes of the two sends mixed";

        // The port is free again once the first has ended, however it ended.
        dest.inbox.clear();
        const Outcome later = send(secondFile);
        EXPECT_EQ(later.code, 0) << later.err.toStdString();
        // All 500 bytes of the second file, and nothing else, must arrive.
        ASSERT_TRUE(waitFor([&] { return dest.inbox.size() >= second.size(); }, 10s));
        EXPECT_EQ(dest.inbox.bytes(), second);
    }
}

TEST_F(AlsaSharedPorts, OtherSendersToThePortAreWarnedAbout) {
    const QString file = write("m.syx", messages(2, 0x33));
    // With no other sender connected, no warning may appear.
    const Outcome alone = send(file);
    EXPECT_EQ(alone.code, 0);
    EXPECT_FALSE(alone.err.contains("other programs")) << alone.err.toStdString();

    alsatest::SeqPeer keyboard;
    ASSERT_TRUE(keyboard.open("Keyboard", "OUT", kSoftware));
    // A second program now sends to the destination, so the next send must warn but still succeed.
    ASSERT_TRUE(keyboard.connect(dest.address(), false));
    const Outcome shared = send(file);
    EXPECT_EQ(shared.code, 0);
    EXPECT_TRUE(shared.err.contains("warning: other programs also send to Expander:IN; their messages may mix with "
                                    "the SysEx"))
        << shared.err.toStdString();
}

TEST_F(AlsaSharedPorts, ADestinationThatGoesAwayFailsTheSendWithItsReason) {
    // 10000 bytes, about 2 seconds of sending.
    const Bytes data = messages(100, 0x44);
    QProcess p;
    startSend(p, write("d.syx", data));
    ASSERT_TRUE(waitFor([&] { return dest.inbox.size() >= 500; }, 60s));
    // The destination vanishes mid-send, after 500 bytes have arrived.
    dest.close();
    const Outcome o = finish(p);
    EXPECT_EQ(o.code, 4);
    EXPECT_TRUE(o.err.contains("parvolin: the port took only ")) << o.err.toStdString();
    // Its program ending closes the port first; either is the reason.
    EXPECT_TRUE(o.err.contains(" bytes - the program that owned the port ended\n") ||
                o.err.contains(" bytes - the port was closed\n"))
        << o.err.toStdString();
}
