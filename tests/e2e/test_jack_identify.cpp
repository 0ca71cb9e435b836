// Who is there: two instruments, each answering the identity request on the
// other's port and with a device ID of its own, found and put down to the
// output that asked them, through the engine and through `parvolin identify`.

#include <gtest/gtest.h>

#ifdef PARVOLIN_HAVE_JACK
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "support/JackTest.h"

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

const Bytes kRequest = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
// Roland, device ID 10; a three-byte maker ID, device ID 00.
const Bytes kRolandReply = {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x42, 0x01, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0xF7};
const Bytes kAccessReply = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x33, 0x01,
                            0x00, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04, 0xF7};

}  // namespace

class JackIdentify : public JackTest {
protected:
    void SetUp() override {
        JackTest::SetUp();
        ASSERT_TRUE(second.open("second"));
        // Crossed: what reaches one instrument's input is answered on the other's output.
        peer.answerEach(kRequest, {{kRolandReply}}, 256, &second);
        second.answerEach(kRequest, {{kAccessReply}}, 256, &peer);
    }
    void TearDown() override {
        JackTest::TearDown();
        second.close();
    }
    jacktest::JackPeer second;
};

TEST_F(JackIdentify, TheEngineMatchesEachReplyToTheOutputThatAsked) {
    makeWindow();
    // Each instrument answers on the other's port, so the Roland is asked through peer's input and
    // replies on second's output. The +1 matches the numbering used in f.output and f.input, and
    // the ASSERT_GT lines below require each of the four values to be positive.
    const int roland = outputDevice(peer.inName()) + 1, access = outputDevice(second.inName()) + 1;
    const int rolandIn = inputDevice(second.outName()) + 1, accessIn = inputDevice(peer.outName()) + 1;
    ASSERT_GT(roland, 0);
    ASSERT_GT(access, 0);
    ASSERT_GT(rolandIn, 0);
    ASSERT_GT(accessIn, 0);
    // The scan belongs to the engine and is returned by reference, so found and inputsNotOpened
    // are read from it after it stops.
    IdentityScan& scan = w->engine.identify();
    // Started with an empty first argument and 300, the same number the command-line run passes as
    // --wait.
    ASSERT_TRUE(scan.start({}, 300));
    // Pumps the event loop until the scan reports it is no longer active, failing after 30 s.
    ASSERT_TRUE(pumpUntil([&] { return !scan.active(); }, 30s));
    ASSERT_EQ(scan.found.size(), 2u);
    // The test does not rely on the order of found, so each entry is sorted by its output;
    // anything that is not the Roland must be the Access.
    for (const IdentityFound& f : scan.found) {
        if (f.output == roland) {
            EXPECT_EQ(f.input, rolandIn);
            EXPECT_EQ(f.reply.device, 0x10);
            EXPECT_EQ(f.reply.makerLength, 1);
            EXPECT_EQ(f.reply.maker[0], 0x41);
            EXPECT_EQ(f.reply.family, (std::array<uint8_t, 2>{0x42, 0x01}));
            EXPECT_EQ(f.reply.model, (std::array<uint8_t, 2>{0x03, 0x00}));
            EXPECT_EQ(f.reply.version, (std::array<uint8_t, 4>{0x00, 0x01, 0x00, 0x00}));
        } else {
            EXPECT_EQ(f.output, access);
            EXPECT_EQ(f.input, accessIn);
            EXPECT_EQ(f.reply.device, 0x00);
            EXPECT_EQ(f.reply.makerLength, 3);
            EXPECT_EQ(f.reply.maker, (std::array<uint8_t, 3>{0x00, 0x20, 0x33}));
            EXPECT_EQ(f.reply.version, (std::array<uint8_t, 4>{0x01, 0x02, 0x03, 0x04}));
        }
    }
    // Each instrument answered exactly once, so each output was asked only once.
    EXPECT_EQ(peer.answered(), 1);
    EXPECT_EQ(second.answered(), 1);
    EXPECT_TRUE(scan.inputsNotOpened.empty());
    // Scanning must not switch the window into recording.
    EXPECT_FALSE(w->state.recording);
}

TEST_F(JackIdentify, TheCommandLineNamesBothDevicesOnTheirPortPairs) {
    // Runs the executable with the shared identify arguments plus args and waits up to 60 s. It
    // returns the exit code, stdout and stderr.
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(PARVOLIN_EXE, QStringList{"identify", "--wait", "300"} + args);
        EXPECT_TRUE(p.waitForStarted());
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::make_tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                               QString::fromUtf8(p.readAllStandardError()));
    };
    const QString peerIn = QString::fromStdString(peer.inName()), peerOut = QString::fromStdString(peer.outName());
    const QString secondIn = QString::fromStdString(second.inName()),
                  secondOut = QString::fromStdString(second.outName());

    const auto [code, out, err] = run({});
    EXPECT_EQ(code, 0) << err.toStdString();
    // SkipEmptyParts drops the empty piece after the final newline, so one line per device is
    // expected.
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << out.toStdString() << err.toStdString() << " answered " << peer.answered() << " " << second.answered() << " got " << second.receivedBytes() << " " << peer.receivedBytes();
    // Each line pairs the output that asked with the input where the answer arrived: peer's input
    // with second's output for the Roland, and the reverse for the Access.
    const QRegularExpression roland("^out \\d+ " + QRegularExpression::escape(peerIn) + ", in \\d+ " +
                                    QRegularExpression::escape(secondOut) +
                                    ": Roland \\(41\\), family 42 01, model 03 00, version 00 01 00 00, device ID 10$");
    const QRegularExpression access("^out \\d+ " + QRegularExpression::escape(secondIn) + ", in \\d+ " +
                                    QRegularExpression::escape(peerOut) +
                                    ": Access Music \\(00 20 33\\), family 01 00, model 05 00, version 01 02 03 04, "
                                    "device ID 00$");
    EXPECT_EQ(lines.filter(roland).size(), 1) << out.toStdString();
    EXPECT_EQ(lines.filter(access).size(), 1) << out.toStdString();

    // One output asked, as JSON: the other instrument stays silent.
    const auto [jsonCode, json, jsonErr] = run({"--json", "--out", secondIn});
    EXPECT_EQ(jsonCode, 0) << jsonErr.toStdString();
    const QJsonArray devices = QJsonDocument::fromJson(json.toUtf8()).array();
    // With --out naming only second's input, just one instrument is asked, so exactly one JSON
    // object is expected.
    ASSERT_EQ(devices.size(), 1) << json.toStdString();
    const QJsonObject d = devices[0].toObject();
    EXPECT_EQ(d["out"].toObject()["name"].toString(), secondIn);
    EXPECT_EQ(d["in"].toObject()["name"].toString(), peerOut);
    EXPECT_EQ(d["maker"].toString(), "00 20 33");
    EXPECT_EQ(d["makerName"].toString(), "Access Music");
    EXPECT_EQ(d["deviceId"].toInt(), 0);
    EXPECT_EQ(d["version"].toString(), "01 02 03 04");
    // The fixture is rebuilt for each test, so this count comes only from this test's first run
    // and shows the --out run never reached peer.
    EXPECT_EQ(peer.answered(), 1) << "the Roland was asked once only, by the first run";

    // Nobody home: an output whose instrument does not answer.
    peer.answerEach({0xF0, 0x00, 0xF7}, {{}}, 256);
    const auto [noneCode, none, noneErr] = run({"--out", peerIn});
    // When nothing answers, the command exits with 7, prints nothing to stdout and explains itself
    // on stderr.
    EXPECT_EQ(noneCode, 7) << noneErr.toStdString();
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(noneErr.contains("no device answered")) << noneErr.toStdString();
}
#endif
