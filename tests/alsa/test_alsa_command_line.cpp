// The command line's link check over the kernel's sequencer: Midi Through
// hands back whatever it is sent, so the check passes, at the fastest step.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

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
