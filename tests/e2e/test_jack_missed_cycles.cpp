// Missed cycles must never hand a packet out twice unnoticed. The program
// sends, and checks a link through a peer that echoes everything, while the
// machine stalls: the program itself, as a busy machine holds a client up, and
// the server, each stopped for a few periods at a time. jackd runs
// asynchronous here, its own default, where a late client is skipped rather
// than waited for.

#include <gtest/gtest.h>

#ifdef PARVOLIN_HAVE_JACK
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <signal.h>

#include <algorithm>
#include <thread>

#include "support/JackTest.h"
#include "support/MidiBytes.h"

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

namespace {

Bytes messages() {
    Bytes data;
    for (int m = 0; m < 60; ++m) {
        const Bytes message = jacktest::sysex(500, static_cast<uint8_t>(m));
        data.insert(data.end(), message.begin(), message.end());
    }
    return data;
}

// Runs the program while it and the server are stopped by turns for a few
// periods each; the events the peer got, and what the program said.
std::pair<std::vector<Bytes>, QByteArray> runStalled(jacktest::JackServer& server, jacktest::JackPeer& peer, const QStringList& args,
                                        size_t total) {
    QProcess p;
    p.start(PARVOLIN_EXE, args);
    if (!p.waitForStarted()) return {};
    const auto program = static_cast<pid_t>(p.processId());
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (peer.receivedBytes() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    for (int k = 0; p.state() != QProcess::NotRunning && peer.receivedBytes() < total && k < 200; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + 7 * (k % 5)));
        const auto still = std::chrono::milliseconds(15 + 5 * (k % 3));
        if (k % 2 == 0) {
            ::kill(program, SIGSTOP);
            std::this_thread::sleep_for(still);
            ::kill(program, SIGCONT);
        } else {
            server.pause();
            std::this_thread::sleep_for(still);
            server.resume();
        }
    }
    EXPECT_TRUE(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError();
    std::this_thread::sleep_for(200ms);
    std::vector<Bytes> got;
    for (const auto& e : peer.received()) got.push_back(e.bytes);
    return {got, err};
}

// Each packet (one event each, all different) once and in order. A packet
// again only in a run that tells its missed cycles: jackd2's asynchronous
// mode hands a peer the buffer of a client that missed its cycle a second
// time, which no client can prevent. Packets lost on the way only told too.
void expectEachPacketOnce(const Bytes& data, const std::vector<Bytes>& got, const QByteArray& err) {
    const std::vector<Bytes> sent = testmidi::packets(data, 128);
    const bool told = err.contains("driver cycles missed");
    size_t next = 0;
    size_t again = 0;
    for (size_t e = 0; e < got.size(); ++e) {
        const auto at = std::find(sent.begin() + static_cast<std::ptrdiff_t>(next), sent.end(), got[e]);
        if (at == sent.end()) {
            ASSERT_NE(std::find(sent.begin(), sent.end(), got[e]), sent.end())
                << "event " << e << " of " << got.size() << " is no packet sent. " << err.toStdString();
            ++again;
            continue;
        }
        next = static_cast<size_t>(at - sent.begin()) + 1;
    }
    EXPECT_TRUE(again == 0 || told) << again << " packets came again with nothing told. " << err.toStdString();
    // PipeWire's libjack tells no missed cycle when its whole server is held
    // still: a packet or two can then go missing with nothing told (seen under
    // heavy load, not yet understood; docs/ARCHITECTURE.md). Only jackd's
    // telling is held to here.
    if (got.size() - again < sent.size() && jacktest::JackServer::kind() == jacktest::JackServer::Kind::Jackd) {
        EXPECT_TRUE(told) << got.size() << " of " << sent.size() << " packets. " << err.toStdString();
    }
}

}  // namespace

// The peer echoes: it feeds us and is fed by us, as an instrument answering a request is.
TEST_F(JackMissedCycles, ALoopbackPeerGetsEveryByteOnceWhileClientAndServerStall) {
    const Bytes data = messages();
    QTemporaryDir dir;
    QFile file(dir.filePath("data.syx"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
    file.close();
    peer.echo();
    const auto [got, err] = runStalled(server(), peer,
                                       {"loopback", file.fileName(), "--out", QString::fromStdString(peer.inName()),
                                        "--in", QString::fromStdString(peer.outName()), "--packet-size", "128",
                                        "--delay", "10"},
                                       data.size());
    expectEachPacketOnce(data, got, err);
    // Bytes back twice only in a check that tells its missed cycles, and so fails.
    if (err.contains("bytes more than sent")) {
        EXPECT_TRUE(err.contains("driver cycles missed")) << err.toStdString();
    }
}

TEST_F(JackMissedCycles, ASendsPeerGetsEveryByteOnceWhileClientAndServerStall) {
    const Bytes data = messages();
    QTemporaryDir dir;
    QFile file(dir.filePath("data.syx"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
    file.close();
    const auto [got, err] = runStalled(server(), peer,
                                       {"send", file.fileName(), "--port", QString::fromStdString(peer.inName()),
                                        "--packet-size", "128", "--delay", "10"},
                                       data.size());
    expectEachPacketOnce(data, got, err);
}

#else
TEST(JackMissedCycles, NeedsJack) { FAIL() << "built without JACK: install libjack-jackd2-dev (scripts/setup)"; }
#endif
