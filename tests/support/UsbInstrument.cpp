/*
 * Drives an instrument process by lines of text: commands go to its standard input, and each wait
 * reads reply lines until one starts with the expected word, keeping that line for parsing counts.
 * Whether its port is present is checked separately, by running the lister program's list command
 * until its output does or does not contain the port name. The instrument's standard error passes
 * straight through, so only replies arrive on its output.
 */
#include "support/UsbInstrument.h"

#include <QDir>
#include <QRegularExpression>
#include <chrono>
#include <cstdio>
#include <thread>

namespace alsatest {

using Clock = std::chrono::steady_clock;

UsbInstrument::UsbInstrument(const QString& program, const QString& lister, const QStringList& args) : lister_(lister) {
    p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The instrument is told where to save what its wire took; saved() names one fixed file in the
    // temp folder.
    p_.start(program, args + QStringList{"--save", saved()});
}

UsbInstrument::~UsbInstrument() {
    // Quits only a process that is still running, so an instrument that already quit or crashed is
    // not waited on again.
    if (p_.state() != QProcess::NotRunning) quit();
}

QString UsbInstrument::saved() { return QDir::temp().filePath("usb-instrument-took.bin"); }

bool UsbInstrument::ready() { return waitFor("ready") && portListed(true); }

static UsbCounts parse(const QString& line) {
    UsbCounts c;
    const auto m = QRegularExpression(
                       R"(received=(\d+) taken=(\d+) dropped=(\d+) sent=(\d+) in_seconds=([\d.]+) out_seconds=([\d.]+))")
                       .match(line);
    // A line without all six fields leaves the defaults: -1 for each count and 0 for both
    // durations.
    if (m.hasMatch())
        c = {m.captured(1).toLong(),   m.captured(2).toLong(),   m.captured(3).toLong(),
             m.captured(4).toLong(),   m.captured(5).toDouble(), m.captured(6).toDouble()};
    return c;
}

UsbCounts UsbInstrument::report() {
    tell("report");
    return waitFor("report") ? parse(lastLine_) : UsbCounts{};
}

UsbCounts UsbInstrument::quit() {
    tell("quit");
    // A final report line is awaited first; the wait of up to 20 s for the exit follows either
    // way.
    const bool told = waitFor("report");
    p_.waitForFinished(20000);
    return told ? parse(lastLine_) : UsbCounts{};
}

bool UsbInstrument::unplug() { return tell("unplug") && waitFor("unplugged") && portListed(false); }

bool UsbInstrument::plug() { return tell("plug") && ready(); }

bool UsbInstrument::tell(const char* line) {
    p_.write(QByteArray(line) + "\n");
    return p_.waitForBytesWritten(5000);
}

bool UsbInstrument::portListed(bool wanted) {
    // Up to 100 tries 100 ms apart, each running the lister afresh and waiting up to 30 s for it
    // to finish.
    for (int i = 0; i < 100; ++i) {
        QProcess list;
        list.start(lister_, {"list"});
        list.waitForFinished(30000);
        if (list.readAllStandardOutput().contains(portName()) == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool UsbInstrument::waitFor(const char* word) {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
        while (p_.canReadLine()) {
            lastLine_ = QString::fromUtf8(p_.readLine()).trimmed();
            if (lastLine_.startsWith(word)) return true;
            // Lines starting with error are echoed to stderr and the wait goes on; any other line
            // is skipped.
            if (lastLine_.startsWith("error")) std::fprintf(stderr, "%s\n", lastLine_.toUtf8().constData());
        }
        // Gives up at once when the process has ended; otherwise waits up to 100 ms for more
        // output, within 60 s in all.
        if (p_.state() == QProcess::NotRunning) return false;
        p_.waitForReadyRead(100);
    }
    return false;
}

}  // namespace alsatest
