// Missed cycles must never hand a byte out twice. The program checks a link
// through a peer that echoes everything (the peer then both feeds us and is
// fed by us, as an instrument answering a request is) while the machine
// stalls: the program itself, as a busy machine holds a client up, and the
// server, each stopped for a few periods at a time. jackd runs asynchronous
// here, its own default, where a late client is skipped rather than waited for.

#include <gtest/gtest.h>

#ifdef PARVOLIN_HAVE_JACK
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <signal.h>

#include <thread>

#include "support/JackTest.h"

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

class JackMissedCycles : public JackTest {
protected:
    void SetUp() override {
        JackTest::SetUp();
        peer.close();
        server().stop();
        server().setSynchronous(false);
        ASSERT_TRUE(server().start()) << server().error();
        ASSERT_TRUE(peer.open());
    }
    void TearDown() override {
        JackTest::TearDown();
        server().stop();
        server().setSynchronous(true);
        server().start();
    }
};

TEST_F(JackMissedCycles, ThePeerGetsEveryByteOnceWhileClientAndServerStall) {
    Bytes data;
    for (int m = 0; m < 60; ++m) {
        const Bytes message = jacktest::sysex(500, static_cast<uint8_t>(m));
        data.insert(data.end(), message.begin(), message.end());
    }
    QTemporaryDir dir;
    QFile file(dir.filePath("data.syx"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
    file.close();

    peer.echo();
    QProcess p;
    p.start(PARVOLIN_EXE, {"loopback", file.fileName(), "--out", QString::fromStdString(peer.inName()), "--in",
                           QString::fromStdString(peer.outName()), "--packet-size", "128", "--delay", "10"});
    ASSERT_TRUE(p.waitForStarted());
    const auto program = static_cast<pid_t>(p.processId());
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (peer.receivedBytes() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    // Stops of a few periods, the program and the server by turns, while data flows.
    for (int k = 0; p.state() != QProcess::NotRunning && peer.receivedBytes() < data.size() && k < 200; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + 7 * (k % 5)));
        if (k % 2 == 0) {
            ::kill(program, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(15 + 5 * (k % 3)));
            ::kill(program, SIGCONT);
        } else {
            server().pause();
            std::this_thread::sleep_for(std::chrono::milliseconds(15 + 5 * (k % 3)));
            server().resume();
        }
    }
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError();
    std::this_thread::sleep_for(200ms);

    Bytes got;
    for (const auto& e : peer.received()) got.insert(got.end(), e.bytes.begin(), e.bytes.end());
    // Bytes lost on the way are told as missed cycles; a byte twice never is.
    EXPECT_LE(got.size(), data.size()) << err.toStdString();
    const auto mismatch = std::mismatch(got.begin(), got.end(), data.begin(), data.end());
    EXPECT_TRUE(got.size() < data.size() || mismatch.first == got.end())
        << "first difference at byte " << (mismatch.first - got.begin()) << ": " << err.toStdString();
    if (got.size() < data.size()) {
        EXPECT_TRUE(err.contains("driver cycles missed")) << err.toStdString();
    }
    EXPECT_FALSE(err.contains("bytes more than sent")) << err.toStdString();
}

#else
TEST(JackMissedCycles, NeedsJack) { FAIL() << "built without JACK: install libjack-jackd2-dev (scripts/setup)"; }
#endif
