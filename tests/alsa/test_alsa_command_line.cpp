// The command line over the kernel's sequencer: the link check through Midi
// Through, which hands back whatever it is sent, so the check passes at the
// fastest step; and two devices of one name, which no name may choose.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "support/AlsaTest.h"

class AlsaCommandLine : public AlsaTest {
protected:
    struct Outcome {
        int code = -1;
        QByteArray err;
    };
    Outcome run(const QStringList& args) {
        QProcess p;
        p.start(PARVOLIN_EXE, args);
        EXPECT_TRUE(p.waitForStarted());
        EXPECT_TRUE(p.waitForFinished(120000)) << args.join(' ').toStdString();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError()};
    }
};

TEST_F(AlsaCommandLine, LoopbackThroughMidiThroughPasses) {
    const QStringList ports = {"--out", "Midi Through:Midi Through Port-0", "--in", "Midi Through:Midi Through Port-0"};
    const Outcome once = run(QStringList{"loopback", "--packet-size", "256", "--delay", "10"} + ports);
    EXPECT_EQ(once.code, 0) << once.err.toStdString();
    EXPECT_TRUE(once.err.contains("identical")) << once.err.toStdString();

    const Outcome safe = run(QStringList{"loopback", "--find-safe"} + ports);
    EXPECT_EQ(safe.code, 0) << safe.err.toStdString();
    EXPECT_TRUE(safe.err.contains("fastest safe setting: packet size 1024, delay 10 ms")) << safe.err.toStdString();
}

// Two devices of the same kind have the same whole name: a name picks neither,
// their numbers do.
TEST_F(AlsaCommandLine, TwoPortsOfOneNameAreChosenByNumber) {
    alsatest::SeqPeer first, second;
    const unsigned type = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
    ASSERT_TRUE(first.open("Twin", "Port", type));
    ASSERT_TRUE(second.open("Twin", "Port", type));
    const Outcome named = run({"send", "--hex", "F0 01 F7", "--port", "Twin:Port"});
    EXPECT_EQ(named.code, 3) << named.err.toStdString();
    EXPECT_TRUE(named.err.contains("is ambiguous")) << named.err.toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(first.inbox.size() + second.inbox.size(), 0u) << "nothing may go out";

    QProcess list;
    list.start(PARVOLIN_EXE, {"list"});
    ASSERT_TRUE(list.waitForFinished(30000));
    QStringList twins;
    for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split('\n'))
        if (line.startsWith("out\t") && line.endsWith("\tTwin:Port")) twins << line.section('\t', 1, 1);
    ASSERT_EQ(twins.size(), 2);
    EXPECT_TRUE(named.err.contains(twins[0].toUtf8() + " Twin:Port, " + twins[1].toUtf8() + " Twin:Port"))
        << named.err.toStdString();
    const Outcome numbered = run({"send", "--hex", "F0 01 F7", "--port", twins[1]});
    EXPECT_EQ(numbered.code, 0) << numbered.err.toStdString();
    for (int i = 0; i < 100 && first.inbox.size() + second.inbox.size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(first.inbox.size() + second.inbox.size(), 3u) << "one of them, once";
}
