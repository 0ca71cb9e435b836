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
// - USB (alone with the argument `usb`): the USB-MIDI instrument of
//   tests/support/instrument behind the kernel's USB-MIDI driver, each figure
//   beside amidi's on the same device. A 64 KB bank sent to a flow-controlled
//   instrument at DIN speed, at the fastest settings the dialogs allow and at
//   the default ones: the time from its first byte to its last through the
//   instrument's wire over the time the wire needs, and the bytes that never
//   reached it. 1,000,000 bytes sent to an instrument that takes bytes as fast as USB
//   carries them. A 64 KB dump the instrument sends as fast as USB carries
//   it, or slower until it is recorded whole: the rate it sent at.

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
#include "support/UsbInstrument.h"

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

// --- The USB-MIDI instrument.

using alsatest::UsbCounts;
using alsatest::UsbInstrument;

constexpr double kDinRate = 3125;

Bytes bankOf(size_t messages) {
    Bytes b;
    for (size_t k = 0; k < messages; ++k)
        for (size_t i = 0; i < 4096; ++i)
            b.push_back(i == 0 ? 0xF0 : i == 4095 ? 0xF7 : static_cast<uint8_t>((k + i * 7) & 0x7F));
    return b;
}

// The instrument's dump: 4,096-byte messages, byte i of message k (k*31+i)&0x7F.
Bytes instrumentDump(size_t size) {
    Bytes d;
    for (size_t k = 0; d.size() < size; ++k) {
        const size_t n = std::min<size_t>(4096, size - d.size());
        for (size_t i = 0; i < n; ++i)
            d.push_back(i == 0 ? 0xF0 : i + 1 == n ? 0xF7 : static_cast<uint8_t>((k * 31 + i) & 0x7F));
    }
    return d;
}

// The raw MIDI device of the instrument's port, for amidi.
QString usbDevice() {
    QFile cards("/proc/asound/cards");
    if (!cards.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : cards.readAll().split('\n'))
        if (line.contains("USB-Audio - Test Synth")) return "hw:" + QString::number(line.trimmed().split(' ')[0].toInt()) + ",0,0";
    return {};
}

struct Delivery {
    double seconds = 0;  // the instrument's first byte in to its last through its wire
    long lost = -1;      // bytes that never came through its wire as they were sent
};

// Sends `data` with a sender (a program run on the file) to a new instrument.
Delivery deliver(const QStringList& device, const Bytes& data, const std::function<bool(const QString&)>& send) {
    UsbInstrument synth(USB_INSTRUMENT, PARVOLIN_EXE, device);
    if (!synth.ready()) {
        std::fprintf(stderr, "the instrument did not come up\n");
        return {};
    }
    const QString file = writeFile("bank.syx", data);
    send(file);
    // What the sender left in the kernel still goes out.
    long before = -1;
    for (int i = 0; i < 100; ++i) {
        const long now = synth.report().taken;
        if (now == before && now >= 0) break;
        before = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const UsbCounts n = synth.quit();
    const Bytes took = readFile(UsbInstrument::saved());
    Delivery d;
    d.seconds = n.inSeconds;
    const auto same = std::mismatch(took.begin(), took.end(), data.begin(), data.end());
    d.lost = static_cast<long>(data.size()) - (same.first - took.begin());
    return d;
}

// Records the instrument's 64 KB dump sent at `rate` bytes a second (0: as
// fast as USB carries it); the rate it sent at when the take is whole, else 0.
double recordsDumpWhole(const char* who, double rate, const std::function<Bytes(UsbInstrument&)>& record) {
    constexpr size_t kSize = 65536;
    UsbInstrument synth(USB_INSTRUMENT, PARVOLIN_EXE, {"--send-rate", QString::number(rate), "--dump", QString::number(kSize)});
    if (!synth.ready()) return 0;
    const Bytes got = record(synth);
    const UsbCounts n = synth.quit();
    const double sentAt = n.outSeconds > 0 ? static_cast<double>(n.sent) / n.outSeconds : 0;
    const bool whole = got == instrumentDump(kSize);
    std::printf("  %-9s sent at %7.1f KB/s: %s (%zu bytes)\n", who, sentAt / 1024, whole ? "whole" : "bytes lost", got.size());
    std::fflush(stdout);
    return whole ? sentAt : 0;
}

// From as fast as USB carries down to where the take is whole.
double recordMaxRate(const char* who, const std::function<Bytes(UsbInstrument&)>& record) {
    double rate = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const double reached = recordsDumpWhole(who, rate, record);
        if (reached > 0) return reached;
        rate = rate == 0 ? 512 * 1024.0 : rate / 2;
    }
    return 0;
}

int usbFigures() {
    const QString port = UsbInstrument::portName();
    auto parvolin = [&](QStringList settings) {
        return [=](const QString& file) { return run(PARVOLIN_EXE, QStringList{"send", file, "--port", port} + settings); };
    };
    auto amidi = [&](const QString& file) {
        const QString device = usbDevice();
        return !device.isEmpty() && run("amidi", {"-p", device, "-s", file});
    };
    const QStringList fastest = {"--packet-size", "8192", "--delay", "1", "--f7-delay", "0"};

    const Bytes bank = bankOf(16);
    const double wire = static_cast<double>(bank.size()) / kDinRate;
    const Delivery fast = deliver({}, bank, parvolin(fastest));
    const Delivery plain = deliver({}, bank, parvolin({}));
    const Delivery tool = deliver({}, bank, amidi);
    std::printf("64 KB to a DIN-speed instrument, wire %.2f s: parvolin fastest %.2f s (%ld lost), default %.2f s (%ld lost); "
                "amidi -s %.2f s (%ld lost)\n",
                wire, fast.seconds, fast.lost, plain.seconds, plain.lost, tool.seconds, tool.lost);

    const Bytes mega = bankOf(244);  // the most a send takes: 1,000,000 bytes
    const Delivery usbFast = deliver({"--rate", "0"}, mega, parvolin(fastest));
    const Delivery usbTool = deliver({"--rate", "0"}, mega, amidi);
    std::printf("1 MB to an instrument at USB speed: parvolin %.2f s (%ld lost), amidi -s %.2f s (%ld lost)\n",
                usbFast.seconds, usbFast.lost, usbTool.seconds, usbTool.lost);
    std::fflush(stdout);

    const QString take = files->filePath("take.syx"), amidiTake = files->filePath("amidi.syx");
    const double ours = recordMaxRate("parvolin", [&](UsbInstrument&) {
        QFile::remove(take);
        run(PARVOLIN_EXE, {"record", take, "--port", port, "--out", port, "--request", "F0 7D 10 11 F7", "--idle", "3"});
        return readFile(take);
    });
    const double theirs = recordMaxRate("amidi -r", [&](UsbInstrument& synth) {
        QFile::remove(amidiTake);
        QProcess p;
        p.start("amidi", {"-p", usbDevice(), "-r", amidiTake, "-t", "3"});
        if (!p.waitForStarted()) return Bytes();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        synth.tell("dump");
        p.waitForFinished(120000);
        return readFile(amidiTake);
    });

    auto kbps = [](size_t bytes, double seconds) { return seconds > 0 ? static_cast<double>(bytes) / 1024 / seconds : 0.0; };
    std::printf("usb_din_send_vs_wire_ratio: %.3f\n", fast.seconds / wire);
    std::printf("amidi_usb_din_send_vs_wire_ratio: %.3f\n", tool.seconds / wire);
    std::printf("usb_din_bytes_lost: %ld\n", fast.lost < 0 || plain.lost < 0 ? -1 : fast.lost + plain.lost);
    std::printf("amidi_usb_din_bytes_lost: %ld\n", tool.lost);
    std::printf("usb_fast_send_kbps: %.0f\n", usbFast.lost == 0 ? kbps(mega.size(), usbFast.seconds) : 0.0);
    std::printf("amidi_usb_fast_send_kbps: %.0f\n", usbTool.lost == 0 ? kbps(mega.size(), usbTool.seconds) : 0.0);
    std::printf("usb_record_max_rate_kbps: %.0f\n", ours / 1024);
    std::printf("amidi_usb_record_max_rate_kbps: %.0f\n", theirs / 1024);
    return 0;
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
    const bool usbOnly = argc > 1 && QString(argv[1]) == "usb";
    if (usbOnly) return usbFigures();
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
    std::fflush(stdout);
    return usbFigures();
}

#else
#include <cstdio>
int main() {
    std::fprintf(stderr, "built without ALSA\n");
    return 1;
}
#endif
