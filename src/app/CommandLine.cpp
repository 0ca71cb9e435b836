/*
 * Runs the program without its window: it parses a command and options with Qt, loads defaults,
 * the MIDI device list and the stored settings into one ProgramState, then lists ports, sends a
 * file or records from MIDI IN. Console stands in for the window's frontend. It owns the Recorder,
 * Sender and Files made over that state, turns MIDI driver messages that arrive as Qt events into
 * their calls, and prints send progress. Each long run goes through runUntil, which spins a Qt
 * event loop and polls a condition that also reads the flag set by SIGINT or SIGTERM. Every
 * failure prints one line through fail and returns an Exit status, which runCommandLine hands
 * back.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <unistd.h>

#include "core/Frontend.h"
#include "core/MidiEvent.h"
#include "core/Ports.h"
#include "core/ProgramState.h"
#include "core/SettingsRules.h"
#include "core/SettingsStore.h"
#include "files/Files.h"
#include "midi/PortLayer.h"
#include "recording/Framing.h"
#include "recording/Recorder.h"
#include "recording/Request.h"
#include "sending/Sender.h"

namespace {

// Exit statuses; --help lists them.
enum Exit {
    kOk = 0,
    kUsage = 2,
    kNoPort = 3,
    kPortFailed = 4,
    kFileFailed = 5,
    kFramingError = 6,
    kNothingRecorded = 7,
    // Only send returns this; a record stopped by Ctrl+C still writes what came in and ends
    // through finishRecord.
    kInterrupted = 130,
};

// Written only by onInterrupt and read by the polls in send, recordAnswer and recordUntilDone;
// volatile sig_atomic_t is the type a handler may write and the main loop read.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

// A second Ctrl+C ends the program at once, as it would without us.
void catchInterrupts() {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// Prefixes the program name on standard error and returns the code unchanged, so callers can end
// with return fail(...).
int fail(int code, const QString& message) {
    std::fprintf(stderr, "parvolin: %s\n", message.toUtf8().constData());
    return code;
}

// The recorder and the sender of the window, shown on standard error.
class Console final : public QObject, public Frontend {
    ProgramState& s_;  // first: the logic objects below are made over it

public:
    // Registered for the object's whole life and removed in the destructor, before the members
    // that handle its events are destroyed.
    explicit Console(ProgramState& state) : s_(state) { addNotificationTarget(this); }
    ~Console() override { removeNotificationTarget(this); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    HWND notifyTarget() const override { return handleOf(const_cast<Console*>(this)); }
    // Lets the sender's nested waits keep delivering queued events, among them the MM_MOM_DONE
    // that event() routes to sender.onDone.
    void pumpMessages() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
    // The window's display hooks have nothing to draw on a console and do nothing.
    void runStarted(Run) override {}
    void meterStarted(Run) override {}
    void runEnded(Run) override {}
    void setBusy(bool) override {}
    void paintRecordView() override {}
    void paintPlayView() override {}
    // Failures are reported from the logic's results, in English.
    int messageBox(const QString&, unsigned type) override { return (type & 0xF) == MB_YESNO ? IDYES : IDOK; }

    // The sender shows its progress in panel 0 after every packet.
    void setStatusText(int panel, const QString&) override {
        // Only panel 0 during a sending with a known length counts; a playLength of 0 would divide
        // by zero below.
        if (!showProgress || panel != 0 || !s_.sending || s_.playLength == 0) return;
        // int64_t keeps sentTotal * 100 from overflowing; 300 of 1200 bytes gives 25.
        const int percent = static_cast<int>(int64_t{sentTotal} * 100 / s_.playLength);
        // A line is printed only when the whole percent changes, so many small packets still give
        // at most one update per percent.
        if (percent == shownPercent_) return;
        shownPercent_ = percent;
        // The carriage return moves back to the line's start, so each figure covers the last on a
        // terminal.
        std::fprintf(stderr, "\rsending %3d%%", percent);
        // The newline at 100% leaves the finished line in place for the messages after it.
        if (percent == 100) std::fputc('\n', stderr);
    }

    // Set by send only when standard error is a terminal, so redirected output gets no
    // carriage-return lines.
    bool showProgress = false;
    Recorder recorder{s_, *this};
    Sender sender{s_, *this};
    Files files{s_, *this};

protected:
    bool event(QEvent* e) override {
        // Events other than MIDI ones get QObject's handling; every MIDI event is consumed and
        // returns true, known message or not.
        if (e->type() != MidiEvent::eventType()) return QObject::event(e);
        const auto* m = static_cast<MidiEvent*>(e);
        // For the input messages wParam carries the input handle; for MM_MIM_LONGDATA lParam
        // points at the filled buffer header.
        const auto in = reinterpret_cast<HMIDIIN>(m->wParam);
        switch (m->msg) {
            case MM_MIM_OPEN: recorder.onOpened(); break;
            case MM_MIM_LONGDATA: recorder.onData(in, reinterpret_cast<MIDIHDR*>(m->lParam)); break;
            case MM_MIM_CLOSE: recorder.onClosed(in); break;
            case MM_MOM_DONE: sender.onDone(); break;
            default: break;
        }
        return true;
    }

private:
    // Starts at -1 so the first call prints, even at 0%.
    int shownPercent_ = -1;
};

// Runs the event loop until `done` holds; it is asked every few milliseconds,
// also from the pumps nested in the sender.
void runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    // The loop is the connection's context, so the lambda is disconnected when the loop is
    // destroyed on return.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start();
    // Checking first returns at once when the condition already holds, instead of waiting for the
    // first 10 ms tick.
    if (!done()) loop.exec();
}

QString nameOf(const char* szPname) {
    // szPname may fill all MAXPNAMELEN bytes without a terminating zero; strnlen stops at the
    // buffer's end.
    return QString::fromUtf8(szPname, static_cast<qsizetype>(strnlen(szPname, MAXPNAMELEN)));
}

QString portName(const ProgramState& s, bool input, int32_t number) {
    // number counts from 1, hence the - 1; callers pass numbers already kept within deviceCount.
    return nameOf(input ? s.inCaps[number - 1].szPname : s.outCaps[number - 1].szPname);
}

int32_t deviceCount(const ProgramState& s, bool input) {
    // Capped at kDeviceSlots even when the system reports more ports.
    return std::min(input ? s.numMidiIn : s.numMidiOut, kDeviceSlots);
}

// The device number as the settings hold it (from 1), by number or by name as
// `list` shows it; 0 when nothing matches.
int32_t findPort(const ProgramState& s, bool input, const QString& wanted) {
    const int32_t count = deviceCount(s, input);
    bool isNumber = false;
    const int number = wanted.toInt(&isNumber);
    // A number outside 1..count gives 0 without trying names, so 7 with five ports fails even if a
    // port is named 7.
    if (isNumber) return number >= 1 && number <= count ? number : 0;
    char cut[MAXPNAMELEN];
    // The wanted name goes into a MAXPNAMELEN buffer like the stored names, and the comparison
    // covers at most that many bytes.
    midi::copyName(cut, sizeof cut, wanted.toStdString());
    for (int32_t d = 0; d < count; ++d) {
        const char* name = input ? s.inCaps[d].szPname : s.outCaps[d].szPname;
        // The first matching port wins, so two ports with the same name always give the lower
        // number.
        if (std::strncmp(name, cut, MAXPNAMELEN) == 0) return d + 1;
    }
    return 0;
}

int list(const ProgramState& s) {
    // Inputs first, then outputs, one tab-separated line each, numbered from 1 as --port takes
    // them.
    for (const bool input : {true, false})
        for (int32_t d = 0; d < deviceCount(s, input); ++d) {
            const std::string driver = input ? midi::inputDriverName(d) : midi::outputDriverName(d);
            std::printf("%s\t%d\t%s\t%s\n", input ? "in" : "out", d + 1, driver.c_str(),
                        portName(s, input, d + 1).toUtf8().constData());
        }
    return kOk;
}

// Reads a number option into `value`, within the range the settings table gives it.
bool readSetting(const QCommandLineParser& p, const QCommandLineOption& option, ProgramState& s,
                 int32_t ProgramState::*field, QString& error) {
    // An unset option keeps the value loaded from the settings and counts as success.
    if (!p.isSet(option)) return true;
    const settings::Setting& e = settings::settingOf(field);
    bool ok = false;
    const int v = p.value(option).toInt(&ok);
    // Text that is not a whole number, or a value outside lo..hi, sets error and leaves the field
    // as loaded.
    if (!ok || v < e.lo || v > e.hi) {
        error = QString("--%1 takes a whole number from %2 to %3").arg(option.names().last()).arg(e.lo).arg(e.hi);
        return false;
    }
    // The member pointer picks which ProgramState field the option fills.
    s.*field = v;
    return true;
}

// The port of one direction: --port, else the stored choice.
int choosePort(const QCommandLineParser& p, const QCommandLineOption& option, ProgramState& s, bool input,
               int32_t& selected) {
    const char* direction = input ? "MIDI IN" : "MIDI OUT";
    // A given port replaces `selected`, which at the call sites is s.selectedMidiIn or
    // s.selectedMidiOut.
    if (p.isSet(option)) {
        selected = findPort(s, input, p.value(option));
        if (selected == 0) return fail(kNoPort, QString("no %1 port %2").arg(direction, p.value(option)));
    } else if (selected <= 0 || selected > deviceCount(s, input)) {
        return fail(kNoPort, QString("no %1 port chosen; give one with --port (see parvolin list)").arg(direction));
    }
    return kOk;
}

int openFailure(bool input, MMRESULT r, const QString& name) {
    const char* direction = input ? "MIDI IN" : "MIDI OUT";
    // MMSYSERR_ALLOCATED is the multimedia API's result for a device already in use; any other
    // result reads as a plain open failure.
    if (r == MMSYSERR_ALLOCATED) return fail(kPortFailed, QString("%1 port %2 is busy").arg(direction, name));
    return fail(kPortFailed, QString("cannot open %1 port %2").arg(direction, name));
}

int send(Console& c, ProgramState& s, const QString& file) {
    QFile in;
    // For - a QFile wraps stdin; the && skips loading when that open fails.
    const bool loaded = file == "-" ? in.open(stdin, QIODevice::ReadOnly) && c.files.loadPlayData(in)
                                    : c.files.loadPlayFile(file);
    // A file that starts as a MIDI file but does not parse counts as unreadable too.
    if (!loaded) return fail(kFileFailed, QString("cannot read %1").arg(file == "-" ? "standard input" : file));
    // A file that loads but leaves nothing to play is refused before any port opens.
    if (s.playLength == 0) return fail(kFileFailed, QString("%1 is empty").arg(file));
    // loadCut marks a file longer than kMaxRecording; the part that fit is still sent.
    if (c.files.loadCut)
        std::fprintf(stderr, "parvolin: warning: only the first %d bytes of %s are sent\n", kMaxRecording,
                     file.toUtf8().constData());
    c.showProgress = isatty(STDERR_FILENO) != 0;
    c.sender.start();
    // start opens MIDI OUT itself; a null handle afterwards means the open failed, and stop still
    // runs before the failure is reported.
    if (s.hMidiOut == nullptr) {
        c.sender.stop();
        return openFailure(false, c.sender.openResult, portName(s, false, s.selectedMidiOut));
    }
    // The loop ends once sending clears, whether the data ran out, the port refused a packet or
    // Ctrl+C stopped it here.
    runUntil([&] {
        if (interrupted && s.sending) c.sender.stop();  // as "&Zatrzymaj" does
        return !s.sending;
    });
    if (c.sender.xruns != 0)
        std::fprintf(stderr, "parvolin: warning: %u driver cycles missed while sending, bytes may have been lost\n",
                     c.sender.xruns);
    // Counts as interrupted only if bytes remain; a Ctrl+C after the last packet still ends with
    // kOk.
    if (interrupted && sentTotal < s.playLength) {
        // The progress line stopped short of 100% and so has no newline yet.
        if (c.showProgress) std::fputc('\n', stderr);
        return fail(kInterrupted, QString("stopped after %1 of %2 bytes").arg(sentTotal).arg(s.playLength));
    }
    // sentTotal short of playLength without an interrupt means the port refused a packet.
    if (sentTotal < s.playLength) {  // the port refused a packet
        if (c.showProgress) std::fputc('\n', stderr);
        return fail(kPortFailed, QString("the port took only %1 of %2 bytes").arg(sentTotal).arg(s.playLength));
    }
    return kOk;
}

QString framingFinding(FramingResult r) {
    // Each kind scanFraming found is named once and joined by commas; a lone F7 plus an unclosed
    // F0 gives "framing error: F7 that closes nothing, message left open at the end".
    if (!r.error1 && !r.error2 && !r.error3) return "framing: every F0 closed by its F7";
    QStringList found;
    if (r.error1) found << "F0 inside an open message";
    if (r.error2) found << "F7 that closes nothing";
    if (r.error3) found << "message left open at the end";
    return "framing error: " + found.join(", ");
}

bool writeStandardOutput(const ProgramState& s) {
    // Raw bytes only; success needs every byte written and the flush to succeed.
    return std::fwrite(s.recBuffer.data(), 1, static_cast<size_t>(s.recCount), stdout) ==
               static_cast<size_t>(s.recCount) &&
           std::fflush(stdout) == 0;
}

// Records the answer to a request: from before it leaves until --idle seconds
// (2 by default) pass without data after it, or --count bytes have come in.
int recordAnswer(Console& c, ProgramState& s, const std::vector<uint8_t>& request, double idleSeconds,
                 int32_t count) {
    // The run works through the console's recorder and sender over the same state.
    RequestRun run(s, c, c.recorder, c.sender);
    StopRule rule;
    // --idle in milliseconds when given; otherwise 0 when --count alone ends the run, else 2000.
    // --idle 0.5 gives 500; --count 100 alone gives 0.
    rule.idleMs = idleSeconds > 0 ? static_cast<int32_t>(idleSeconds * 1000) : count > 0 ? 0 : 2000;
    rule.count = count;
    const QString out = portName(s, false, s.selectedMidiOut);
    // A refused start says which side failed: the input, an output with an open error in
    // openResult, or an output that opened but refused the bytes.
    if (!run.start(request.data(), static_cast<int32_t>(request.size()), rule)) {
        if (run.failure() == RequestRun::InputFailed)
            return openFailure(true, c.recorder.openResult, portName(s, true, s.selectedMidiIn));
        if (c.sender.openResult != MMSYSERR_NOERROR) return openFailure(false, c.sender.openResult, out);
        return fail(kPortFailed, QString("MIDI OUT port %1 refused the request").arg(out));
    }
    std::fprintf(stderr, "parvolin: recording from %s, request of %zu bytes to %s\n",
                 portName(s, true, s.selectedMidiIn).toUtf8().constData(), request.size(), out.toUtf8().constData());
    std::fflush(stderr);
    // Ctrl+C stops the run; active() turning false also covers an end by the stop rule.
    runUntil([&] {
        if (interrupted) run.stop();
        return !run.active();
    });
    // Only a request the output did not take in full is an error here; an idle, counted or
    // interrupted end goes on to writing.
    if (run.failure() == RequestRun::OutputFailed)
        return fail(kPortFailed, QString("MIDI OUT port %1 took only %2 of the %3 bytes of the request")
                                     .arg(out).arg(sentTotal).arg(request.size()));
    return kOk;
}

int recordUntilDone(Console& c, ProgramState& s, double idleSeconds, int32_t count) {
    c.recorder.start();
    // recording stays false when MIDI IN did not open.
    if (!s.recording) return openFailure(true, c.recorder.openResult, portName(s, true, s.selectedMidiIn));
    // Scripts may wait for this line before they make the instrument send.
    std::fprintf(stderr, "parvolin: recording from %s\n", portName(s, true, s.selectedMidiIn).toUtf8().constData());
    std::fflush(stderr);
    using Clock = std::chrono::steady_clock;
    // The idle clock starts when the port opens, so --idle also ends a run in which nothing ever
    // arrives.
    auto lastData = Clock::now();
    int32_t seen = 0;
    runUntil([&] {
        // Any change in recCount, seen at a 10 ms poll, restarts the idle clock.
        if (s.recCount != seen) {
            seen = s.recCount;
            lastData = Clock::now();
        }
        // With --idle unset (0) only Ctrl+C, --count, a full buffer or the port going away end the
        // run.
        const bool idle = idleSeconds > 0 && std::chrono::duration<double>(Clock::now() - lastData).count() >= idleSeconds;
        return interrupted || idle || (count > 0 && s.recCount >= count) || s.recCount >= kMaxRecording ||
               !s.recording;
    });
    // recording going false by itself means the input closed; the take is still written.
    if (!s.recording) std::fputs("parvolin: warning: the MIDI IN port went away\n", stderr);
    c.recorder.stop();
    return kOk;
}

int finishRecord(Console& c, ProgramState& s, const QString& file, bool strict) {
    // Checked before any write, so an empty run creates no output file.
    if (s.recCount == 0) return fail(kNothingRecorded, "nothing was recorded");
    std::fprintf(stderr, "parvolin: recorded %d bytes\n", s.recCount);
    // Lost bytes and missed cycles only warn; they do not change the exit status.
    if (c.recorder.lostBytes != 0 || c.recorder.xruns != 0)
        std::fprintf(stderr, "parvolin: warning: %llu bytes lost, %u driver cycles missed\n",
                     static_cast<unsigned long long>(c.recorder.lostBytes), c.recorder.xruns);
    const FramingResult framing = scanFraming(s.recBuffer.data(), s.recCount);
    std::fprintf(stderr, "parvolin: %s\n", framingFinding(framing).toUtf8().constData());

    QString target = file;
    // Standard output gets raw bytes; a named file goes through saveRecording, and target may
    // change on the way.
    const bool written = file == "-" ? writeStandardOutput(s) : c.files.saveRecording(target, 3);
    if (!written) return fail(kFileFailed, QString("cannot write %1").arg(file));
    // --strict turns a framing error into status 6 only after the file is written, so the take is
    // kept either way.
    if (strict && (framing.error1 || framing.error2 || framing.error3)) return kFramingError;
    return kOk;
}

int record(Console& c, ProgramState& s, const QString& file, double idleSeconds, int32_t count, bool strict,
           const std::vector<uint8_t>* request) {
    // Either way of recording ends in finishRecord; a failed start returns before anything is
    // written.
    if (request) {
        if (const int r = recordAnswer(c, s, *request, idleSeconds, count); r != kOk) return r;
    } else if (const int r = recordUntilDone(c, s, idleSeconds, count); r != kOk) {
        return r;
    }
    return finishRecord(c, s, file, strict);
}

// The request of --request: hex, or the bytes of the file named after '@'.
int readRequest(const QString& given, std::vector<uint8_t>& bytes) {
    // Sized to the full room for readHex to write into, then cut to the bytes read.
    bytes.resize(kRequestRoom);
    if (given.startsWith('@')) {
        QFile f(given.mid(1));
        if (!f.open(QIODevice::ReadOnly)) return fail(kFileFailed, QString("cannot read %1").arg(f.fileName()));
        // Reading one byte past the room tells a file that fits from one that is longer.
        const QByteArray data = f.read(kRequestRoom + 1);
        if (data.isEmpty()) return fail(kUsage, QString("%1 is empty").arg(f.fileName()));
        if (data.size() > kRequestRoom)
            return fail(kUsage, QString("the request in %1 is longer than %2 bytes").arg(f.fileName()).arg(kRequestRoom));
        bytes.assign(data.begin(), data.end());
        return kOk;
    }
    // readHex fills at most kRequestRoom bytes and reports the length read and the first fault
    // with its place.
    const HexRead r = readHex(given, bytes.data(), kRequestRoom);
    bytes.resize(static_cast<size_t>(r.length));
    switch (r.fault) {
    case HexRead::None: return kOk;
    case HexRead::Empty: return fail(kUsage, "--request takes hex bytes, such as F0 7E 7F 06 01 F7, or @FILE");
    case HexRead::BadCharacter:
        return fail(kUsage, QString("--request: '%1' at character %2 is no hex digit").arg(r.character).arg(r.position));
    case HexRead::HalfByte:
        return fail(kUsage, QString("--request: the byte at character %1 has one digit only").arg(r.position));
    // TooLong leaves the switch for the message after it.
    case HexRead::TooLong: break;
    }
    return fail(kUsage, QString("--request is longer than %1 bytes").arg(kRequestRoom));
}

// The help text; the exit statuses it lists must match the Exit values above.
const char* const kDescription =
    "Records System Exclusive data from MIDI IN, sends a file to MIDI OUT in paced\n"
    "packets, or lists the MIDI ports. Without arguments it opens the window.\n"
    "\n"
    "Commands:\n"
    "  list          the MIDI IN and OUT ports: direction, number, driver, name\n"
    "  send FILE     sends FILE (- for standard input) as the window does\n"
    "  record FILE   records until Ctrl+C, --idle or --count, then writes FILE\n"
    "                (- for standard output): a MIDI file when it ends in .mid,\n"
    "                raw bytes otherwise; with --request it first sends the\n"
    "                request to --out and stops 2 s after the answer by default\n"
    "\n"
    "Unset options take the values stored by the window's settings.\n"
    "\n"
    "Exit status: 0 done, 2 bad arguments, 3 no such port, 4 port busy, not\n"
    "opened or refusing the data, 5 file not read or written, 6 framing error (--strict), 7 nothing\n"
    "recorded, 130 send stopped by Ctrl+C.";

}  // namespace

int runCommandLine(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Parvolin");
    QCoreApplication::setApplicationVersion("1.2.2");

    QCommandLineParser p;
    p.setApplicationDescription(kDescription);
    const QCommandLineOption help = p.addHelpOption();
    const QCommandLineOption version = p.addVersionOption();
    p.addPositionalArgument("command", "list, send or record");
    p.addPositionalArgument("file", "the file to send or to write", "[FILE]");
    const QCommandLineOption port("port", "the MIDI port, by the number or the name list shows", "NAME|INDEX");
    const QCommandLineOption packetSize("packet-size", "send: bytes per packet", "N");
    const QCommandLineOption delay("delay", "send: pause after each packet, ms", "MS");
    const QCommandLineOption f7Delay("f7-delay", "send: further pause after a packet ending in F7, ms", "MS");
    const QCommandLineOption idle("idle", "record: stop after this long without data", "SECONDS");
    const QCommandLineOption count("count", "record: stop once this many bytes have come in", "BYTES");
    const QCommandLineOption strict("strict", "record: a framing error fails the command");
    const QCommandLineOption request("request", "record: send these bytes (hex, or the file after @) to MIDI OUT once recording", "HEX|@FILE");
    const QCommandLineOption out("out", "record --request: the MIDI OUT port the request goes to", "NAME|INDEX");
    p.addOptions({port, packetSize, delay, f7Delay, idle, count, strict, request, out});

    // Unknown options fail here with Qt's own message and status 2.
    if (!p.parse(QCoreApplication::arguments())) return fail(kUsage, p.errorText());
    // showHelp and showVersion print and end the process.
    if (p.isSet(help)) p.showHelp(kOk);
    if (p.isSet(version)) p.showVersion();

    const QStringList args = p.positionalArguments();
    const QString command = args.value(0);
    const bool needsFile = command == "send" || command == "record";
    if (command != "list" && !needsFile) return fail(kUsage, QString("unknown command '%1'; see parvolin --help").arg(command));
    // list takes the command alone; send and record exactly one FILE, so "record a.syx b.syx"
    // fails.
    if (args.size() != (needsFile ? 2 : 1))
        return fail(kUsage, needsFile ? QString("%1 takes one FILE").arg(command) : "list takes no FILE");
    // Options outside the command's list are refused rather than ignored, for example --idle with
    // send.
    const QList<const QCommandLineOption*> allowed =
        command == "send"     ? QList<const QCommandLineOption*>{&port, &packetSize, &delay, &f7Delay}
        : command == "record" ? QList<const QCommandLineOption*>{&port, &idle, &count, &strict, &request, &out}
                              : QList<const QCommandLineOption*>{};
    for (const QCommandLineOption* o : {&port, &packetSize, &delay, &f7Delay, &idle, &count, &strict, &request, &out})
        if (p.isSet(*o) && !allowed.contains(o))
            return fail(kUsage, QString("--%1 does not apply to %2").arg(o->names().last(), command));

    // About 8 MB, like the window's.
    const auto state = std::make_unique<ProgramState>();
    ProgramState& s = *state;
    // Defaults first, then the ports present, then the stored settings laid over them.
    settings::applyDefaults(s);
    listMidiDevices(s);
    settings::load(s);
    // Listing needs neither the console nor signal handling.
    if (command == "list") return list(s);

    catchInterrupts();
    // On the heap: the file loader's buffers are large.
    const auto consoleHolder = std::make_unique<Console>(s);
    Console& console = *consoleHolder;
    // args.at(1) exists: list returned above, and send and record were checked to have two
    // arguments.
    const QString& file = args.at(1);
    if (command == "send") {
        QString error;
        // || stops at the first bad option, whose message is left in error.
        if (!readSetting(p, packetSize, s, &ProgramState::packetSize, error) ||
            !readSetting(p, delay, s, &ProgramState::packetDelay, error) ||
            !readSetting(p, f7Delay, s, &ProgramState::f7_delay, error))
            return fail(kUsage, error);
        // For send, --port names MIDI OUT.
        if (const int r = choosePort(p, port, s, false, s.selectedMidiOut); r != kOk) return r;
        return send(console, s, file);
    }

    bool ok = true;
    const double idleSeconds = p.isSet(idle) ? p.value(idle).toDouble(&ok) : 0.0;
    // --idle 0 passes and acts as unset; a negative or non-numeric value fails.
    if (!ok || idleSeconds < 0) return fail(kUsage, "--idle takes a number of seconds");
    const int32_t byteCount = p.isSet(count) ? p.value(count).toInt(&ok) : 0;
    if (p.isSet(count) && (!ok || byteCount < 1 || byteCount > kMaxRecording))
        return fail(kUsage, QString("--count takes a whole number from 1 to %1").arg(kMaxRecording));
    // For record, --port names MIDI IN; --out picks the MIDI OUT for the request.
    if (const int r = choosePort(p, port, s, true, s.selectedMidiIn); r != kOk) return r;
    if (p.isSet(out) && !p.isSet(request)) return fail(kUsage, "--out applies only with --request");
    if (!p.isSet(request)) return record(console, s, file, idleSeconds, byteCount, p.isSet(strict), nullptr);
    std::vector<uint8_t> bytes;
    // The request is read and checked before the output port is chosen, so a bad request fails as
    // a usage error even when --out is wrong too.
    if (const int r = readRequest(p.value(request), bytes); r != kOk) return r;
    if (const int r = choosePort(p, out, s, false, s.selectedMidiOut); r != kOk) return r;
    // bytes lives until record returns, since record takes its address.
    return record(console, s, file, idleSeconds, byteCount, p.isSet(strict), &bytes);
}
