// Request and record against a JACK peer that answers a dump request with a
// dump, as an instrument without a dump button does: through the window's
// dialog and through `parvolin record --request`.

#include <gtest/gtest.h>

#ifdef PARVOLIN_HAVE_JACK
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "support/JackTest.h"
#include "ui/RequestDialog.h"

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

const Bytes kRequest = {0xF0, 0x41, 0x10, 0x42, 0x11, 0x48, 0x00, 0x00, 0x00, 0x1D, 0x10, 0x0B, 0xF7};

// Three messages of a bank, the last one long, in events of up to 100 bytes.
Bytes dump() {
    Bytes all;
    for (const Bytes& m : {jacktest::sysex(140, 1), jacktest::sysex(140, 2), jacktest::sysex(3000, 3)})
        all.insert(all.end(), m.begin(), m.end());
    return all;
}

std::vector<Bytes> events(const Bytes& all) {
    std::vector<Bytes> out;
    for (size_t at = 0; at < all.size(); at += 100)
        out.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                         all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + 100)));
    return out;
}

QByteArray bytes(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

Bytes receivedBytes(jacktest::JackPeer& peer) {
    Bytes got;
    for (const auto& e : peer.received()) got.insert(got.end(), e.bytes.begin(), e.bytes.end());
    return got;
}

}  // namespace

class JackRequest : public JackTest {};

TEST_F(JackRequest, TheWindowRecordsTheDumpItAskedFor) {
    makeWindow();
    const int in = inputDevice(peer.outName()), out = outputDevice(peer.inName());
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    w->state.selectedMidiIn = in + 1;
    w->state.selectedMidiOut = out + 1;
    w->state.packetSize = 4;  // the request goes out in packets of the settings
    w->state.packetDelay = 5;
    const Bytes all = dump();
    peer.answer(kRequest, events(all), 256);

    withModal([&] { w->Zadaniezrzutu1Click(); },
              [&](QDialog*) {
                  requestDialog->RequestEdit->setText(QString::fromUtf8("F0 41 10 42 11 48 00 00 00 1D 10 0B F7"));
                  requestDialog->IdleRadio->setChecked(true);
                  requestDialog->IdleSpin->setValue(1);
                  requestDialog->SendButton->click();
              });
    ASSERT_TRUE(w->state.recording);
    ASSERT_TRUE(pumpUntil([&] { return !w->requestActive(); }, 20s));
    EXPECT_EQ(receivedBytes(peer), kRequest);
    EXPECT_EQ(peer.received().size(), 4u) << "packets of four bytes";
    EXPECT_FALSE(w->state.recording);
    ASSERT_EQ(w->state.recCount, static_cast<int32_t>(all.size())) << "JACK xruns: " << peer.xruns();
    EXPECT_TRUE(std::equal(all.begin(), all.end(), w->state.recBuffer.begin()));
    EXPECT_TRUE(boxesBesideXruns().empty());
}

TEST_F(JackRequest, TheCommandLineRecordsTheDumpItAskedFor) {
    QTemporaryDir dir;
    const Bytes all = dump();
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(PARVOLIN_EXE, QStringList{"record"} + args);
        EXPECT_TRUE(p.waitForStarted());
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::make_pair(p.exitCode(), p.readAllStandardError());
    };
    // 8 says a loaded machine's server missed cycles while data moved; the
    // bytes are checked on their own.
    const auto done = [](int code, const QByteArray& err) {
        return code == 0 || (code == 8 && err.contains("driver cycles missed"));
    };
    const QStringList ports = {"--port", QString::fromStdString(peer.outName()), "--out",
                               QString::fromStdString(peer.inName())};

    peer.answer(kRequest, events(all), 256);
    const auto [code, err] = run(QStringList{dir.filePath("bank.syx"), "--request", "F041104211480000001D100BF7",
                                             "--idle", "1"} + ports);
    EXPECT_TRUE(done(code, err)) << err.toStdString();
    QFile bank(dir.filePath("bank.syx"));
    ASSERT_TRUE(bank.open(QIODevice::ReadOnly));
    EXPECT_EQ(bank.readAll(), bytes(all)) << "JACK xruns: " << peer.xruns();
    EXPECT_EQ(receivedBytes(peer), kRequest);
    EXPECT_TRUE(err.contains("recorded 3280 bytes")) << err.toStdString();

    // A pause below a millisecond is still a rule, and ends the run.
    peer.clearReceived();
    peer.answer(kRequest, events(all), 256);
    const auto [shortCode, shortErr] =
        run(QStringList{dir.filePath("short.syx"), "--request", "F041104211480000001D100BF7", "--idle", "0.0005"} +
            ports);
    EXPECT_TRUE(shortCode == 0 || shortCode == 7 || shortCode == 8) << shortCode << ": " << shortErr.toStdString();
    peer.play({}, 256);  // an answer still under way is not the next run's

    // From a file, ended by the count: the first two messages.
    peer.clearReceived();
    QFile request(dir.filePath("request.syx"));
    ASSERT_TRUE(request.open(QIODevice::WriteOnly));
    request.write(bytes(kRequest));
    request.close();
    peer.answer(kRequest, events(all), 256);
    const auto [countCode, countErr] =
        run(QStringList{dir.filePath("two.syx"), "--request", "@" + request.fileName(), "--count", "280"} + ports);
    EXPECT_TRUE(done(countCode, countErr)) << countErr.toStdString();
    QFile two(dir.filePath("two.syx"));
    ASSERT_TRUE(two.open(QIODevice::ReadOnly));
    EXPECT_TRUE(two.readAll().startsWith(bytes(Bytes(all.begin(), all.begin() + 280))));
    EXPECT_EQ(receivedBytes(peer), kRequest);

    // Hex that is not hex: refused before any port opens.
    peer.clearReceived();
    const auto [badCode, badErr] = run(QStringList{dir.filePath("none.syx"), "--request", "F0 7E 7F 06 0X F7"} + ports);
    EXPECT_EQ(badCode, 2);
    EXPECT_TRUE(badErr.contains("'X' at character 14 is no hex digit")) << badErr.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("none.syx")));
    std::this_thread::sleep_for(100ms);  // a request that went out would have come by now
    EXPECT_TRUE(peer.received().empty());
    // Bytes that are no SysEx message go out as given, with a warning.
    const auto [oddCode, oddErr] = run(QStringList{dir.filePath("odd.syx"), "--request", "FF", "--idle", "0.3"} + ports);
    EXPECT_EQ(oddCode, 7) << oddErr.toStdString();
    EXPECT_TRUE(oddErr.contains("warning: the request is no System Exclusive message")) << oddErr.toStdString();
    // --out belongs to a request.
    const auto [outCode, outErr] = run({dir.filePath("x.syx"), "--port", QString::fromStdString(peer.outName()),
                                        "--out", QString::fromStdString(peer.inName()), "--idle", "1"});
    EXPECT_EQ(outCode, 2) << outErr.toStdString();
}
#endif

#ifdef PARVOLIN_HAVE_JACK
namespace {

// A Roland data set of `size` data bytes at `address`, its sum right.
Bytes rolandSet(uint8_t address, size_t size) {
    Bytes m = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, address, 0x00};
    for (size_t i = 0; i < size; ++i) m.push_back(static_cast<uint8_t>((i * 7 + address) & 0x7F));
    unsigned sum = 0;
    for (size_t i = 5; i < m.size(); ++i) sum += m[i];
    m.push_back(static_cast<uint8_t>((128 - sum % 128) % 128));
    m.push_back(0xF7);
    return m;
}

}  // namespace

// A dump asked for three times and compared: an instrument that answers alike
// each time is verified; one byte changed in one answer, or a checksum that
// does not add up in every answer, is caught and fails the run.
TEST_F(JackRequest, AVerifiedDumpCatchesOneChangedByte) {
    QTemporaryDir dir;
    Bytes bank;
    for (uint8_t a = 0; a < 3; ++a) {
        const Bytes m = rolandSet(a, 400);
        bank.insert(bank.end(), m.begin(), m.end());
    }
    auto run = [&](const QString& name) {
        QProcess p;
        p.start(PARVOLIN_EXE, {"record", dir.filePath(name), "--request", "F041104211480000001D100BF7", "--idle", "0.5",
                               "--verify", "3", "--port", QString::fromStdString(peer.outName()), "--out",
                               QString::fromStdString(peer.inName())});
        EXPECT_TRUE(p.waitForStarted());
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
    };

    peer.answerEach(kRequest, {events(bank)}, 256);
    const auto [code, err] = run("same.syx");
    EXPECT_TRUE(code == 0 || (code == 8 && err.contains("driver cycles missed"))) << err.toStdString();
    EXPECT_TRUE(err.contains("verified: 3 takes identical, 1230 bytes; 3 checksums correct")) << err.toStdString();
    EXPECT_EQ(peer.answered(), 3);
    QFile same(dir.filePath("same.syx"));
    ASSERT_TRUE(same.open(QIODevice::ReadOnly));
    EXPECT_EQ(same.readAll(), bytes(bank));

    // The second answer has one byte changed, inside the second message.
    Bytes changed = bank;
    changed[700] ^= 0x01;
    peer.answerEach(kRequest, {events(bank), events(changed), events(bank)}, 256);
    const auto [diffCode, diffErr] = run("changed.syx");
    EXPECT_EQ(diffCode, 9) << diffErr.toStdString();
    const QString told = QString::asprintf("not verified: take 2 differs from take 1 at byte 700: %02X in take 1, "
                                           "%02X in take 2",
                                           bank[700], changed[700]);
    EXPECT_TRUE(diffErr.contains(told)) << diffErr.toStdString() << "\nwanted: " << told.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("changed.syx"))) << "the take is kept, marked as not verified";

    // Every answer alike, but the third message's sum one off: caught too.
    Bytes badSum = bank;
    badSum[bank.size() - 2] = static_cast<uint8_t>((bank[bank.size() - 2] + 1) & 0x7F);
    peer.answerEach(kRequest, {events(badSum)}, 256);
    const auto [sumCode, sumErr] = run("sum.syx");
    EXPECT_EQ(sumCode, 9) << sumErr.toStdString();
    EXPECT_TRUE(sumErr.contains("not verified: 1 of the 3 checksums are wrong; the first, of message 3 at byte 820"))
        << sumErr.toStdString();
}
#endif
