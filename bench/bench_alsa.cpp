// Parvolin's command line beside the tools a user of ALSA would pick instead,
// against the kernel's sequencer (run it inside the machine of scripts/vm), all
// in one run: the machine is emulated, so only the ratios compare with anything.
// - gap error: one file of 64-byte messages sent with `amidi -s FILE -i MS` into
//   the raw device hw:0,1 and with `parvolin send --delay MS` to the port of
//   hw:0,2, MS from 10 to 21. VirMIDI 0-1 is linked to VirMIDI 0-2, so both
//   arrive at one reader of hw:0,2; each gap between two messages' arrivals
//   less the pause asked for.
// - recording rate: the highest rate at which a peer can write a 100,000-byte
//   dump into hw:0,0 with no byte lost (the rate its writer reached, which the
//   kernel may hold below the rate asked): `parvolin record` and `arecordmidi`
//   from VirMIDI 0-0, `amidi -d` from hw:0,1 with VirMIDI 0-0 linked to 0-1.

#ifdef PARVOLIN_HAVE_ALSA
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "BenchApp.h"
#include "PacingRuns.h"
#include "files/MidiImport.h"
#include "support/AlsaPeers.h"

namespace {

using namespace pacing;

using alsatest::Bytes;
using alsatest::Clock;

constexpr size_t kDump = 100000;
constexpr size_t kWritePiece = 256;

QTemporaryDir* files = nullptr;

QString writeFile(const QString& name, const Bytes& data) {
    QFile f(files->filePath(name));
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    return f.fileName();
}

Bytes readFile(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    return Bytes(all.begin(), all.end());
}

// Runs a program to its end; false when it failed or did not end in time.
bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(300000)) {
        std::fprintf(stderr, "%s did not run to its end\n", program.toUtf8().constData());
        return false;
    }
    if (out) *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s %s: exit %d\n%s", program.toUtf8().constData(), args.join(' ').toUtf8().constData(),
                     p.exitCode(), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

Bytes messageFile() {
    Bytes data;
    for (int k = 0; k < kPackets; ++k) {
        Bytes p(kPacketSize, static_cast<uint8_t>(k & 0x7F));
        p.front() = 0xF0;
        p.back() = 0xF7;
        data.insert(data.end(), p.begin(), p.end());
    }
    return data;
}

// |gap - pause| in ms between the starts of the messages the reader got, or
// empty when they did not all come.
std::vector<double> gapErrors(alsatest::Inbox& inbox, size_t bytes, int pause) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (inbox.size() < bytes && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<Clock::time_point> starts;
    for (const auto& a : inbox.arrivals())
        for (uint8_t b : a.bytes)
            if (b == 0xF0) starts.push_back(a.at);
    if (starts.size() != static_cast<size_t>(kPackets)) {
        std::fprintf(stderr, "expected %d messages, %zu arrived\n", kPackets, starts.size());
        return {};
    }
    std::vector<double> errors;
    for (size_t k = 1; k < starts.size(); ++k)
        errors.push_back(std::fabs(std::chrono::duration<double, std::milli>(starts[k] - starts[k - 1]).count() - pause));
    return errors;
}

// Writes the dump into the raw device at `rate` bytes per second; returns the
// rate the writer reached.
double writeAt(alsatest::RawMidi& raw, const Bytes& dump, double rate) {
    const auto start = Clock::now();
    for (size_t at = 0; at < dump.size(); at += kWritePiece) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(at * 1e6 / rate)));
        raw.write(Bytes(dump.begin() + static_cast<long>(at),
                        dump.begin() + static_cast<long>(std::min(dump.size(), at + kWritePiece))));
    }
    return static_cast<double>(dump.size()) / std::chrono::duration<double>(Clock::now() - start).count();
}

// A recorder started as a process: `ready` waits until it listens.
struct Recorder {
    const char* who;
    std::function<void(QProcess&)> start;
    std::function<bool(QProcess&)> ready;
    std::function<void(QProcess&)> end;  // after the writer is done
    std::function<Bytes(QProcess&)> got;
};

double recordsWhole(const Recorder& r, alsatest::RawMidi& raw, const Bytes& dump, double rate) {
    QProcess p;
    r.start(p);
    if (!p.waitForStarted() || !r.ready(p)) {
        std::fprintf(stderr, "%s did not start\n", r.who);
        return 0;
    }
    const double reached = writeAt(raw, dump, rate);
    r.end(p);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return 0;
    }
    const Bytes got = r.got(p);
    if (got == dump) return reached;
    const auto differ = std::mismatch(got.begin(), got.end(), dump.begin(), dump.end());
    std::fprintf(stderr, "%s: %zu of %zu bytes, the first difference at byte %zd\n", r.who, got.size(), dump.size(),
                 differ.first - got.begin());
    return 0;
}

// Doubles the asked-for rate from 32 KB/s until bytes are lost or the writer
// falls behind (the kernel takes no more), then narrows the step. Returns the
// highest rate reached with nothing lost.
double highestWholeRate(const char* who, const std::function<double(double)>& whole) {
    double good = 0, bad = 0, best = 0;
    auto attempt = [&](double rate) {
        const double reached = whole(rate);
        std::printf("  %-11s asked %8.0f KB/s, reached %8.0f KB/s: %s\n", who, rate / 1024, reached / 1024,
                    reached > 0 ? "whole" : "bytes lost");
        std::fflush(stdout);
        best = std::max(best, reached);
        return reached;
    };
    for (double rate = 32 * 1024.0; rate <= 64 * 1024 * 1024.0; rate *= 2) {
        const double reached = attempt(rate);
        if (reached == 0) {
            bad = rate;
            break;
        }
        good = rate;
        if (reached < rate / 2) return best;  // the writer's limit, not the reader's
    }
    for (int step = 0; step < 4 && bad > 0; ++step) {
        const double rate = (good + bad) / 2;
        (attempt(rate) > 0 ? good : bad) = rate;
    }
    return best;
}

// Waits for a line on standard error.
bool says(QProcess& p, const char* what) {
    QByteArray err;
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (!err.contains(what)) {
        if (Clock::now() > until || p.state() == QProcess::NotRunning) return false;
        p.waitForReadyRead(20);
        err += p.readAllStandardError();
    }
    return true;
}

// The tools print nothing when they listen; a second is plenty for them to open.
bool openedAfterAWhile(QProcess& p) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return p.state() == QProcess::Running;
}

// amidi -d prints each byte as two hexadecimal digits, those of one read run
// together, reads apart on lines of their own.
Bytes hexBytes(const QByteArray& text) {
    Bytes b;
    const QByteArray digits = QByteArray(text).replace(' ', "").replace('\n', "").replace('\r', "");
    if (digits.size() % 2 != 0) return {};
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        bool ok = false;
        const uint v = digits.mid(i, 2).toUInt(&ok, 16);
        if (!ok) return {};
        b.push_back(static_cast<uint8_t>(v));
    }
    return b;
}

Bytes sysexOfMidiFile(const QString& name) {
    const Bytes file = readFile(name);
    auto work = std::make_unique<MidiReadWork>();
    Bytes out(file.size());
    const int64_t n = readMidiSysEx(file.data(), file.size(), out.data(), out.size(), *work);
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    BenchApp bench(argc, argv);
    QTemporaryDir dir;
    files = &dir;
    if (!alsatest::sequencerPresent()) {
        std::fprintf(stderr, "no ALSA sequencer here: run it inside the machine, bash scripts/vm %s\n", argv[0]);
        return 1;
    }
    alsatest::RawMidi writer(0), reader(2);
    if (!writer.open() || !reader.open()) {
        std::fprintf(stderr, "cannot open the raw devices hw:0,0 and hw:0,2\n");
        return 1;
    }
    alsatest::RawMidi through(1);

    // Pacing.
    if (!alsatest::link(through.address(), reader.address())) {
        std::fprintf(stderr, "cannot link VirMIDI 0-1 to VirMIDI 0-2\n");
        return 1;
    }
    const Bytes data = messageFile();
    const QString file = writeFile("messages.syx", data);
    const QString port = QString::fromStdString(reader.portName());
    std::vector<double> ours, theirs;
    for (int delay = kFirstDelay; delay <= kLastDelay; ++delay) {
        const QString ms = QString::number(delay);
        reader.inbox.clear();
        if (!run(PARVOLIN_EXE, {"send", file, "--port", port, "--packet-size", QString::number(kPacketSize), "--delay",
                                ms, "--f7-delay", "0"}))
            return 1;
        const auto a = gapErrors(reader.inbox, data.size(), delay);
        reader.inbox.clear();
        if (!run("amidi", {"-p", "hw:0,1", "-s", file, "-i", ms})) return 1;
        const auto b = gapErrors(reader.inbox, data.size(), delay);
        if (a.empty() || b.empty()) return 1;
        ours.insert(ours.end(), a.begin(), a.end());
        theirs.insert(theirs.end(), b.begin(), b.end());
    }
    for (auto [who, e] : {std::pair{"parvolin send", &ours}, std::pair{"amidi -s -i", &theirs}})
        std::printf("gap error, %s, over %zu gaps: median %.3f ms, p99 %.3f ms, max %.3f ms\n", who, e->size(),
                    percentile(*e, 0.5), percentile(*e, 0.99), percentile(*e, 1.0));
    std::fflush(stdout);
    alsatest::cutConnections(through.address());

    // Recording.
    Bytes dump(kDump);
    for (size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<uint8_t>((i * 13) & 0x7F);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    const QString rawOut = dir.filePath("parvolin.syx"), midOut = dir.filePath("arecordmidi.mid"),
                  hexOut = dir.filePath("amidi.txt");
    const Recorder parvolin{
        "parvolin",
        [&](QProcess& p) {
            QFile::remove(rawOut);
            p.start(PARVOLIN_EXE, {"record", rawOut, "--port", QString::fromStdString(writer.portName()), "--count",
                                   QString::number(kDump), "--idle", "3"});
        },
        [](QProcess& p) { return says(p, "recording from"); },
        [](QProcess&) {},
        [&](QProcess&) { return readFile(rawOut); },
    };
    const Recorder amidi{
        "amidi -d",
        [&](QProcess& p) {
            // Into a file: a pipe nobody reads while the writer runs fills at
            // 64 KB, and amidi then stops reading the device.
            QFile::remove(hexOut);
            p.setStandardOutputFile(hexOut);
            p.start("amidi", {"-p", "hw:0,1", "-d", "-t", "3"});
        },
        openedAfterAWhile,
        [](QProcess&) {},
        [&](QProcess&) {
            QFile f(hexOut);
            return f.open(QIODevice::ReadOnly) ? hexBytes(f.readAll()) : Bytes();
        },
    };
    const Recorder arecordmidi{
        "arecordmidi",
        [&](QProcess& p) {
            QFile::remove(midOut);
            p.start("arecordmidi", {"-p", QString::fromStdString(writer.address()), midOut});
        },
        openedAfterAWhile,
        [](QProcess& p) {
            std::this_thread::sleep_for(std::chrono::seconds(3));  // what is on its way arrives
            ::kill(static_cast<pid_t>(p.processId()), SIGINT);
        },
        [&](QProcess&) { return sysexOfMidiFile(midOut); },
    };
    if (!alsatest::link(writer.address(), through.address())) {
        std::fprintf(stderr, "cannot link VirMIDI 0-0 to VirMIDI 0-1\n");
        return 1;
    }
    double rates[3];
    int k = 0;
    for (const Recorder* r : {&parvolin, &amidi, &arecordmidi})
        rates[k++] = highestWholeRate(r->who, [&](double rate) { return recordsWhole(*r, writer, dump, rate); });
    alsatest::cutConnections(writer.address());

    std::printf("alsa_record_max_rate_kbps: %.0f\n", rates[0] / 1024);
    std::printf("amidi_record_max_rate_kbps: %.0f\n", rates[1] / 1024);
    std::printf("arecordmidi_record_max_rate_kbps: %.0f\n", rates[2] / 1024);
    std::printf("alsa_record_vs_amidi_ratio: %.3f\n", rates[1] > 0 ? rates[0] / rates[1] : 0.0);
    std::printf("alsa_record_vs_arecordmidi_ratio: %.3f\n", rates[2] > 0 ? rates[0] / rates[2] : 0.0);
    std::printf("alsa_gap_error_p99_ms: %.3f\n", percentile(ours, 0.99));
    std::printf("amidi_gap_error_p99_ms: %.3f\n", percentile(theirs, 0.99));
    return 0;
}

#else
#include <cstdio>
int main() {
    std::fprintf(stderr, "built without ALSA\n");
    return 1;
}
#endif
