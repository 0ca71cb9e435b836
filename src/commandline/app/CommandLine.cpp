#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Version.h"
#include "core/Frontend.h"
#include "core/ProgramState.h"
#include "core/SettingsFields.h"
#include "core/SettingsStore.h"
#include "engine/Engine.h"
#include "files/FileNames.h"
#include "files/LoadFile.h"
#include "files/Files.h"
#include "files/MidiExport.h"
#include "files/TakeFile.h"
#include "midi/PortLayer.h"
#include "recording/DumpCheck.h"
#include "recording/Framing.h"
#include "recording/Identify.h"
#include "recording/SysExNames.h"
#include "recording/Recorder.h"
#include "recording/Request.h"
#include "sending/LinkCheck.h"
#include "sending/Sender.h"

namespace {

// Exit statuses; --help and the manual page list them.
enum Exit {
    kOk = 0,
    kUsage = 2,
    kNoPort = 3,
    kPortFailed = 4,
    kFileFailed = 5,
    kFramingError = 6,
    kNothingRecorded = 7,
    // The run went to its end, but bytes were or may have been lost on the way.
    kDataLost = 8,
    // loopback: what came back differs from what went out, or no setting
    // passed; record --verify: the takes differ or a checksum is wrong.
    kCheckFailed = 9,
    kInterrupted = 130,
};

// No number option takes more: a day of waiting is no recording any more.
constexpr double kMaxIdleSeconds = 86400;
// How long an identity scan waits for answers after each request, and after
// each answer for more: an instrument answers within milliseconds, a few
// older ones take a few hundred.
constexpr int kIdentifyWaitMs = 500;
constexpr int kMaxIdentifyWaitMs = 60000;
// Takes of a verified dump: each holds a copy of up to a megabyte.
constexpr int32_t kMaxTakes = 100;

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

// A second Ctrl+C ends the program at once, as it would without us. A closed
// terminal (SIGHUP) ends a run as SIGTERM does: a record still writes its take.
void catchInterrupts() {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

int fail(int code, const QString& message) {
    std::fprintf(stderr, "parvolin: %s\n", message.toUtf8().constData());
    return code;
}

void warn(const QString& message) { std::fprintf(stderr, "parvolin: warning: %s\n", message.toUtf8().constData()); }

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A name's bytes as text: what is not UTF-8, and control characters, as \xNN.
QString shown(const std::string& name) {
    QString out;
    for (size_t i = 0; i < name.size();) {
        const auto lead = static_cast<uint8_t>(name[i]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length > 0 && i + length <= name.size() && lead >= 0x20 && lead != 0x7F) {
            const QByteArray sequence(name.data() + i, static_cast<qsizetype>(length));
            const QString text = QString::fromUtf8(sequence);
            if (text.toUtf8() == sequence) {
                out += text;
                i += length;
                continue;
            }
        }
        out += "\\x" + QString::number(lead, 16).toUpper().rightJustified(2, '0');
        ++i;
    }
    return out;
}

// A port's failure with the driver's reason after it, where it gave one.
int portFailure(const QString& message) {
    const std::string reason = midi::failureReason();
    return fail(kPortFailed, reason.empty() ? message : message + " - " + QString::fromStdString(reason));
}

// "sending  42%, message 3 of 12, 0:04 left": the message and the time left
// once the sender knows them.
std::string progressLine(int32_t bytes, int32_t total, const SendProgress& p) {
    std::string line(96, '\0');
    int n = std::snprintf(line.data(), line.size(), "sending %3d%%", static_cast<int>(int64_t{bytes} * 100 / total));
    if (p.messages > 0)
        n += std::snprintf(line.data() + n, line.size() - static_cast<size_t>(n), ", message %d of %d", p.message,
                           p.messages);
    if (p.remainingMs >= 0) {
        const int s = (p.remainingMs + 999) / 1000;
        n += std::snprintf(line.data() + n, line.size() - static_cast<size_t>(n), ", %d:%02d left", s / 60, s % 60);
    }
    line.resize(static_cast<size_t>(n));
    return line;
}

// The engine's events as the command line uses them: what a sending has sent
// (and its progress on a terminal), and the cause of the latest failure, for
// the English line and the exit status.
class Console final : public Frontend {
public:
    explicit Console(Engine& e)
        : engine(e), recorder(e.recorder()), sender(e.sender()), files(e.files()), request(e.request()) {
        e.attach(*this);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void runChanged(Run run, bool running) override {
        if (run == Run::Sending && running) {
            sentBytes = 0;
            shownLine_.clear();
        }
    }
    void sent(int32_t bytes, int32_t total) override {
        sentBytes = bytes;
        if (!showProgress) return;
        const std::string line = progressLine(bytes, total, sender.progress());
        if (line == shownLine_) return;
        // Padded so that a shorter line covers the one before.
        std::fprintf(stderr, "\r%-*s", static_cast<int>(std::max(line.size(), shownLine_.size())), line.c_str());
        shownLine_ = line;
        if (bytes == total) std::fputc('\n', stderr);
    }
    void problem(Problem p) override { lastProblem = p; }

    // The port of this direction did not open, and whether it was busy; the
    // cause of the latest problem is forgotten first by `forget`.
    bool openFailed(bool input) const {
        return lastProblem == (input ? Problem::InputBusy : Problem::OutputBusy) ||
               lastProblem == (input ? Problem::InputNotOpened : Problem::OutputNotOpened);
    }
    bool portBusy() const { return lastProblem == Problem::InputBusy || lastProblem == Problem::OutputBusy; }
    void forget() { lastProblem.reset(); }

    bool showProgress = false;
    int32_t sentBytes = 0;  // of the latest sending
    std::string shownLine_;
    std::optional<Problem> lastProblem;
    Engine& engine;
    Recorder& recorder;
    Sender& sender;
    Files& files;
    RequestRun& request;

private:
};

// Runs the event loop until `done` holds; it is asked every few milliseconds,
// also from the pumps nested in the sender.
void runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start();
    if (!done()) loop.exec();
}

// Qt reads arguments as UTF-8 and changes the bytes that are not. Such an
// argument reaches the parser as a mark with its place, and file and port
// names are taken back from the bytes given.
std::vector<std::string> rawArguments;
constexpr QChar kRawMark(0x1);

QStringList argumentList(int argc, char** argv) {
    QStringList list;
    rawArguments.assign(argv, argv + argc);
    for (int i = 0; i < argc; ++i) {
        const QByteArray given(argv[i]);
        const QString text = QString::fromUtf8(given);
        const bool kept = text.toUtf8() == given || given.startsWith('-');
        list << (kept ? text : kRawMark + QString::number(i));
    }
    return list;
}

std::string bytesOf(const QString& value) {
    bool ok = false;
    const int i = value.startsWith(kRawMark) ? value.mid(1).toInt(&ok) : -1;
    if (ok && i >= 0 && static_cast<size_t>(i) < rawArguments.size()) return rawArguments[static_cast<size_t>(i)];
    return value.toStdString();
}

const std::string& fullName(const ProgramState& s, bool input, int32_t number) {
    return input ? s.inFullNames[number - 1] : s.outFullNames[number - 1];
}

QString portName(const ProgramState& s, bool input, int32_t number) {
    return shown(fullName(s, input, number));
}

int32_t deviceCount(const ProgramState& s, bool input) {
    return std::min(input ? s.numMidiIn : s.numMidiOut, kDeviceSlots);
}

struct PortMatch {
    int32_t number = 0;     // as the settings hold it (from 1); 0 when none or several
    QStringList candidates;  // the ports a name could mean, when more than one
};

// By number, by whole name as `list` shows it, or by the start of one name.
// Names in the device records are cut to 31 bytes and may be equal; whole
// names are not, so a match by them never picks the wrong port.
PortMatch findPort(const ProgramState& s, bool input, const QString& wanted) {
    const int32_t count = deviceCount(s, input);
    bool isNumber = false;
    const int number = wanted.toInt(&isNumber);
    if (isNumber) return {number >= 1 && number <= count ? number : 0, {}};
    const std::string name = bytesOf(wanted);
    if (name.empty()) return {};
    // A whole name first, unless two devices have it (two of the same kind
    // under ALSA); then the start of one.
    PortMatch m;
    for (const bool whole : {true, false}) {
        for (int32_t d = 1; d <= count; ++d) {
            const std::string& full = fullName(s, input, d);
            if (whole ? full != name : !full.starts_with(name)) continue;
            m.number = d;
            m.candidates << QString("%1 %2").arg(d).arg(shown(full));
        }
        if (!m.candidates.isEmpty()) break;
    }
    if (m.candidates.size() > 1) m.number = 0;
    return m;
}

int list(const ProgramState& s) {
    if (deviceCount(s, true) == 0 && deviceCount(s, false) == 0) return fail(kNoPort, "no MIDI ports found");
    for (const bool input : {true, false})
        for (int32_t d = 0; d < deviceCount(s, input); ++d) {
            const std::string driver = input ? midi::inputDriverName(d) : midi::outputDriverName(d);
            std::printf("%s\t%d\t%s\t%s\n", input ? "in" : "out", d + 1, driver.c_str(),
                        fullName(s, input, d + 1).c_str());
        }
    return kOk;
}

// Reads a number option into `value`, within the range the settings table gives it.
bool readSetting(const QCommandLineParser& p, const QCommandLineOption& option, ProgramState& s,
                 int32_t ProgramState::*field, QString& error) {
    if (!p.isSet(option)) return true;
    const settings::Setting& e = settings::settingOf(field);
    bool ok = false;
    const int v = p.value(option).toInt(&ok);
    if (!ok || v < e.lo || v > e.hi) {
        error = QString("--%1 takes a whole number from %2 to %3").arg(option.names().last()).arg(e.lo).arg(e.hi);
        return false;
    }
    s.*field = v;
    return true;
}

// The port of one direction: --port, else the stored choice.
int choosePort(const QCommandLineParser& p, const QCommandLineOption& option, ProgramState& s, bool input,
               int32_t& selected) {
    const char* direction = input ? "MIDI IN" : "MIDI OUT";
    if (p.isSet(option)) {
        const PortMatch m = findPort(s, input, p.value(option));
        const QString given = shown(bytesOf(p.value(option)));
        if (m.candidates.size() > 1)
            return fail(kNoPort, QString("%1 port name %2 is ambiguous; it begins: %3")
                                     .arg(direction, given, m.candidates.join(", ")));
        selected = m.number;
        if (selected == 0) return fail(kNoPort, QString("no %1 port %2").arg(direction, given));
    } else if (selected <= 0 || selected > deviceCount(s, input)) {
        return fail(kNoPort, QString("no %1 port chosen; give one with --port (see parvolin list)").arg(direction));
    }
    return kOk;
}

int openFailure(bool input, const Console& c, const QString& name) {
    const char* direction = input ? "MIDI IN" : "MIDI OUT";
    if (c.portBusy()) return portFailure(QString("%1 port %2 is busy").arg(direction, name));
    return portFailure(QString("cannot open %1 port %2").arg(direction, name));
}

// Sends what playBuffer holds through the window's sender, to the end or
// Ctrl+C.
int sendLoaded(Console& c, ProgramState& s) {
    c.showProgress = isatty(STDERR_FILENO) != 0;
    // Started from inside the running loop, so that the loop's first round
    // (slow on an emulated machine, which translates code on its first run)
    // comes before the first packet instead of stretching the first pause.
    bool started = false, openFailed = false;
    QTimer::singleShot(0, [&] {
        c.forget();
        c.sender.start();
        started = true;
        if (c.openFailed(false)) {
            openFailed = true;
            c.sender.stop();
        } else if (s.sending && midi::outputShared(s.hMidiOut)) {
            warn(QString("other programs also send to %1; their messages may mix with the SysEx")
                     .arg(portName(s, false, s.selectedMidiOut)));
        }
    });
    runUntil([&] {
        if (interrupted && s.sending) c.sender.stop();  // as "&Zatrzymaj" does
        return started && !s.sending;
    });
    if (openFailed) return openFailure(false, c, portName(s, false, s.selectedMidiOut));
    if (c.sender.xruns != 0)
        warn(QString("%1 driver cycles missed while sending, bytes may have been lost").arg(c.sender.xruns));
    if (interrupted && c.sentBytes < s.playLength) {
        if (c.showProgress) std::fputc('\n', stderr);
        return fail(kInterrupted, QString("stopped after %1 of %2 bytes").arg(c.sentBytes).arg(s.playLength));
    }
    if (c.sentBytes < s.playLength) {  // the port refused a packet
        if (c.showProgress) std::fputc('\n', stderr);
        return portFailure(QString("the port took only %1 of %2 bytes").arg(c.sentBytes).arg(s.playLength));
    }
    return c.sender.xruns != 0 ? kDataLost : kOk;
}

// Loads FILE (- for standard input) as "&Otwórz plik..." does, and sends it.
bool load(Console& c, ProgramState& s, const std::string& file, int& failure) {
    const bool fromInput = file == "-";
    const QString name = fromInput ? QString("standard input") : shown(file);
    failure = kFileFailed;
    if (!(fromInput ? c.files.loadPlayStream(STDIN_FILENO) : c.files.loadPlayPath(file))) {
        // A file that starts as a MIDI file but does not parse counts as unreadable too.
        const QString why = c.files.loadErrno != 0    ? reason(c.files.loadErrno)
                            : c.files.loadNotRegular  ? QString("not a regular file")
                            : c.files.loadTooLarge    ? QString("it is a MIDI file too large to read")
                                                      : QString("it begins as a MIDI file but does not parse");
        failure = fail(kFileFailed, QString("cannot read %1 - %2").arg(name, why));
        return false;
    }
    if (s.playLength == 0) {
        failure = fail(kFileFailed, c.files.loadCut ? QString("the first message of %1 alone is longer than %2 bytes")
                                                          .arg(name)
                                                          .arg(kMaxRecording)
                                    : c.files.loadedMidiFile ? QString("%1 holds no System Exclusive message").arg(name)
                                                             : QString("%1 is empty").arg(name));
        return false;
    }
    if (c.files.loadCut && c.files.loadedMidiFile)
        warn(QString("only the first %1 messages (%2 bytes) of %3 are used; the next would pass %4 bytes")
                 .arg(c.files.loadedMessages)
                 .arg(s.playLength)
                 .arg(name)
                 .arg(kMaxRecording));
    else if (c.files.loadCut)
        warn(QString("only the first %1 bytes of %2 are used").arg(kMaxRecording).arg(name));
    return true;
}

int send(Console& c, ProgramState& s, const std::string& file) {
    int failure = kOk;
    if (!load(c, s, file, failure)) return failure;
    const int r = sendLoaded(c, s);
    return r == kOk && c.files.loadCut ? kDataLost : r;
}

int hexFailure(const char* option, const HexRead& r, int32_t room) {
    switch (r.fault) {
    case HexRead::None: return kOk;
    case HexRead::Empty: return fail(kUsage, QString("%1 takes hex bytes, such as F0 7E 7F 06 01 F7").arg(option));
    case HexRead::BadCharacter:
        return fail(kUsage, QString("%1: '%2' at character %3 is no hex digit").arg(option).arg(r.character).arg(r.position));
    case HexRead::HalfByte:
        return fail(kUsage, QString("%1: the byte at character %2 has one digit only").arg(option).arg(r.position));
    case HexRead::TooLong: break;
    }
    return fail(kUsage, QString("%1 is longer than %2 bytes").arg(option).arg(room));
}

// Hex given in bytes that are not UTF-8: the first such byte is the first
// that is no hex digit, named with its place (all before it are ASCII).
std::optional<int> badHexByte(const char* option, const QString& value) {
    const std::string raw = bytesOf(value);
    for (size_t i = 0; i < raw.size(); ++i)
        if (static_cast<uint8_t>(raw[i]) >= 0x80) {
            if (QString::fromUtf8(raw).toUtf8().toStdString() == raw) return std::nullopt;  // UTF-8 after all
            return fail(kUsage, QString("%1: '%2' at character %3 is no hex digit")
                                    .arg(QString(option), shown(raw.substr(i, 1)))
                                    .arg(i + 1));
        }
    return std::nullopt;
}

// The bytes of --hex, sent as a loaded file is.
int sendHex(Console& c, ProgramState& s, const QString& text) {
    if (const auto bad = badHexByte("--hex", text)) return *bad;
    const HexRead r = readHex(text, s.playBuffer.data(), kMaxRecording);
    if (r.fault != HexRead::None) return hexFailure("--hex", r, kMaxRecording);
    s.playLength = r.length;
    s.playPos = 0;
    return sendLoaded(c, s);
}

QString framingFinding(FramingResult r) {
    if (!r.error1 && !r.error2 && !r.error3) return "framing: every F0 closed by its F7";
    QStringList found;
    if (r.error1) found << "F0 inside an open message";
    if (r.error2) found << "F7 that closes nothing";
    if (r.error3) found << "message left open at the end";
    return "framing error: " + found.join(", ");
}

// The departure of MIDI IN, with the driver's words for it.
QString inputGone(const Console& c) {
    const std::string& why = c.recorder.goneReason;
    return why.empty() ? QString("the MIDI IN port went away")
                       : QString("the MIDI IN port went away - %1").arg(QString::fromStdString(why));
}

// Where the take went when the final write failed, for the failure line.
QString keptText(const std::string& kept) {
    return kept.empty() ? QString("; the take is lost") : QString("; the take is kept in %1").arg(shown(kept));
}

// How a take's recording ended, for what its status says.
struct TakeEnd {
    bool portGone = false;
    // Ended by the user's own rule (--count, Ctrl+C): bytes still on their way
    // were not wanted, and only what the run dropped before is lost.
    bool chosen = false;
};

// Records the answer to a request: from before it leaves until --idle seconds
// (2 by default) pass without data after it, or --count bytes have come in.
int recordAnswer(Console& c, ProgramState& s, const std::vector<uint8_t>& request, double idleSeconds,
                 int32_t count, TakeEnd& end) {
    RequestRun& run = c.request;
    StopRule rule;
    // Rounded up: a pause shorter than a millisecond must not read as no rule.
    rule.idleMs = idleSeconds > 0 ? static_cast<int32_t>(std::ceil(idleSeconds * 1000)) : count > 0 ? 0 : 2000;
    rule.count = count;
    const QString out = portName(s, false, s.selectedMidiOut);
    c.forget();
    if (!run.start(request.data(), static_cast<int32_t>(request.size()), rule)) {
        if (run.failure() == RequestRun::InputFailed)
            return openFailure(true, c, portName(s, true, s.selectedMidiIn));
        if (c.openFailed(false)) return openFailure(false, c, out);
        return portFailure(QString("MIDI OUT port %1 refused the request").arg(out));
    }
    std::fprintf(stderr, "parvolin: recording from %s, request of %zu bytes to %s\n",
                 portName(s, true, s.selectedMidiIn).toUtf8().constData(), request.size(), out.toUtf8().constData());
    std::fflush(stderr);
    runUntil([&] {
        if (interrupted) run.stop();
        return !run.active();
    });
    end.portGone = c.recorder.portWentAway();
    end.chosen = !end.portGone && (interrupted || (count > 0 && s.recCount >= count));
    if (run.failure() == RequestRun::OutputFailed)
        return portFailure(QString("MIDI OUT port %1 took only %2 of the %3 bytes of the request")
                                     .arg(out).arg(c.sentBytes).arg(request.size()));
    return kOk;
}

int recordUntilDone(Console& c, ProgramState& s, double idleSeconds, int32_t count, TakeEnd& end) {
    c.forget();
    c.recorder.start();
    if (!s.recording) return openFailure(true, c, portName(s, true, s.selectedMidiIn));
    // Scripts may wait for this line before they make the instrument send.
    std::fprintf(stderr, "parvolin: recording from %s\n", portName(s, true, s.selectedMidiIn).toUtf8().constData());
    std::fflush(stderr);
    using Clock = std::chrono::steady_clock;
    auto lastData = Clock::now();
    uint64_t seen = 0;
    runUntil([&] {
        // Blocks, not the count: past a full recording the count stands still
        // while the bytes dropped are still coming.
        if (c.recorder.blocks() != seen) {
            seen = c.recorder.blocks();
            lastData = Clock::now();
        }
        const double quiet = std::chrono::duration<double>(Clock::now() - lastData).count();
        const bool idle = idleSeconds > 0 && quiet >= idleSeconds;
        const bool full = s.recCount >= kMaxRecording && quiet * 1000 >= kFullQuietMs;
        return interrupted || idle || (count > 0 && s.recCount >= count) || full || !s.recording;
    });
    // A port that went away has stopped the recording already, with the
    // figures of what it lost; a second stop would clear them.
    end.portGone = !s.recording;
    end.chosen = !end.portGone && (interrupted || (count > 0 && s.recCount >= count));
    if (!end.portGone) c.recorder.stop();
    return kOk;
}

int finishRecord(Console& c, ProgramState& s, const std::string& file, TakeFile& take, bool strict,
                 const TakeEnd& end) {
    const bool toOutput = file == "-";
    const QString name = toOutput ? QString("standard output") : shown(file);
    const bool midi = !toOutput && saveTarget(file, kSaveAnyFile).midi;
    if (end.portGone) warn(inputGone(c));
    const uint64_t lostBytes = end.chosen ? c.recorder.lostBeforeStop : c.recorder.lostBytes;
    const uint32_t xruns = c.recorder.xruns;
    if (end.chosen && c.recorder.lostBytes > lostBytes)
        std::fprintf(stderr, "parvolin: %llu bytes still coming in at the end were not recorded\n",
                     static_cast<unsigned long long>(c.recorder.lostBytes - lostBytes));
    const bool lost = end.portGone || lostBytes != 0 || xruns != 0 || c.recorder.overran || c.recorder.limitDropped();
    if (s.recCount == 0) return fail(end.portGone ? kDataLost : kNothingRecorded, "nothing was recorded");
    std::fprintf(stderr, "parvolin: recorded %d bytes\n", s.recCount);
    if (lostBytes != 0 || xruns != 0)
        warn(QString("%1 bytes lost, %2 driver cycles missed").arg(lostBytes).arg(xruns));
    if (c.recorder.limitDropped())
        warn(QString("the recording is full at %1 bytes; %2 bytes after that were dropped")
                 .arg(kMaxRecording)
                 .arg(c.recorder.limitDroppedBytes()));
    if (c.recorder.overran)
        warn("the ALSA sequencer's input buffer overran; an unknown number of bytes were lost");
    const FramingResult framing = scanFraming(s.recBuffer.data(), s.recCount);
    std::fprintf(stderr, "parvolin: %s\n", framingFinding(framing).toUtf8().constData());
    const int32_t leftOut = midi ? s.recCount - exportedBytes(s.recBuffer.data(), s.recCount) : 0;
    if (leftOut > 0)
        warn(QString("the MIDI file leaves out %1 of the %2 bytes recorded: it keeps complete messages only")
                 .arg(leftOut)
                 .arg(s.recCount));

    std::vector<uint8_t> midiFile;
    if (midi) midiFile = buildMidiFile(s.recBuffer.data(), s.recCount, s.recTimes.data(), s.tempoBpm, s.division);
    const uint8_t* bytes = midi ? midiFile.data() : s.recBuffer.data();
    const size_t size = midi ? midiFile.size() : static_cast<size_t>(s.recCount);
    if (toOutput && !writeWhole(STDOUT_FILENO, bytes, size)) {
        const QString why = reason(errno);
        return fail(kFileFailed, QString("cannot write standard output - %1%2")
                                     .arg(why, keptText(TakeFile::keepInTemporaryFolder(bytes, size, ".syx"))));
    }
    if (!toOutput && !take.commit(bytes, size))
        return fail(kFileFailed, QString("cannot write %1 - %2%3")
                                     .arg(name, QString::fromLocal8Bit(take.error()), keptText(take.kept())));
    if (lost) return kDataLost;
    if (strict && (framing.error1 || framing.error2 || framing.error3 || leftOut > 0)) return kFramingError;
    return kOk;
}

QString byteText(int b) { return b < 0 ? QString("nothing") : QString("%1").arg(b, 2, 16, QChar('0')).toUpper(); }

QString takeByte(int b, int take) {
    return b < 0 ? QString("take %1 ends there").arg(take) : QString("%1 in take %2").arg(byteText(b)).arg(take);
}

// What --verify found, once every take is in; false when the dump is not proven whole.
bool tellVerification(const ProgramState& s, int32_t takes, int32_t done, int32_t differing, const TakeDifference& d) {
    bool verified = true;
    if (done < takes) {
        std::fprintf(stderr, "parvolin: not verified: only %d of the %d takes were made\n", done, takes);
        verified = false;
    }
    if (differing > 0) {
        std::fprintf(stderr, "parvolin: not verified: take %d differs from take 1 at byte %d: %s, %s\n", differing,
                     d.offset, takeByte(d.first, 1).toUtf8().constData(),
                     takeByte(d.other, differing).toUtf8().constData());
        verified = false;
    }
    const SumScan sums = checkSums(s.recBuffer.data(), s.recCount);
    if (!sums.ok()) {
        std::fprintf(stderr,
                     "parvolin: not verified: %d of the %d checksums are wrong; the first, of message %d at byte %d, "
                     "is %s where it should be %s\n",
                     sums.faulty, sums.checked, sums.message, sums.offset, byteText(sums.got).toUtf8().constData(),
                     byteText(sums.expected).toUtf8().constData());
        verified = false;
    }
    if (!verified) return false;
    const QString summed = sums.checked == 0 ? QString("no message has a checksum rule we know")
                                             : QString("%1 checksums correct").arg(sums.checked);
    std::fprintf(stderr, "parvolin: verified: %d takes identical, %d bytes; %s\n", takes, s.recCount,
                 summed.toUtf8().constData());
    return true;
}

// Whether a take lost bytes on the way, as finishRecord judges the last one.
bool takeLost(const Console& c, const TakeEnd& end) {
    const uint64_t lostBytes = end.chosen ? c.recorder.lostBeforeStop : c.recorder.lostBytes;
    return end.portGone || lostBytes != 0 || c.recorder.xruns != 0 || c.recorder.overran || c.recorder.limitDropped();
}

// `takes` above 1: the request is made that many times, each answer compared
// with the first; the last take is the one written.
int record(Console& c, ProgramState& s, const std::string& file, double idleSeconds, int32_t count, bool strict,
           const std::vector<uint8_t>* request, int32_t takes) {
    // Made before the port opens: a target that takes no file is known before
    // the instrument sends anything.
    TakeFile take;
    if (file != "-" && !take.create(file))
        return fail(kFileFailed, QString("cannot write %1 - %2").arg(shown(file), QString::fromLocal8Bit(take.error())));
    TakeEnd end;
    if (!request) {
        if (const int r = recordUntilDone(c, s, idleSeconds, count, end); r != kOk) return r;
        return finishRecord(c, s, file, take, strict, end);
    }
    std::vector<uint8_t> first;
    TakeDifference difference;
    int32_t differing = 0, done = 0;
    bool earlierLost = false;
    for (int32_t t = 1; t <= takes; ++t) {
        if (t > 1) {
            c.recorder.reset();
            std::fprintf(stderr, "parvolin: take %d of %d\n", t, takes);
        }
        if (const int r = recordAnswer(c, s, *request, idleSeconds, count, end); r != kOk) return r;
        done = t;
        if (t == 1) {
            first.assign(s.recBuffer.begin(), s.recBuffer.begin() + s.recCount);
        } else if (differing == 0) {
            difference = compareTakes(first.data(), static_cast<int32_t>(first.size()), s.recBuffer.data(), s.recCount);
            if (!difference.equal()) differing = t;
        }
        if (t == takes) break;
        if (takeLost(c, end)) {
            warn(QString("take %1 lost bytes on the way").arg(t));
            earlierLost = true;
        }
        if (end.portGone || interrupted) break;
    }
    const int r = finishRecord(c, s, file, take, strict, end);
    if (takes == 1 || r == kFileFailed || r == kNothingRecorded) return r;
    if (!tellVerification(s, takes, done, differing, difference)) return kCheckFailed;
    return r == kOk && earlierLost ? kDataLost : r;
}

// The request of --request: hex, or the bytes of the file named after '@'.
int readRequest(const QString& given, std::vector<uint8_t>& bytes) {
    bytes.resize(kRequestRoom);
    if (const std::string raw = bytesOf(given); raw.starts_with('@')) {
        const std::string path = raw.substr(1);
        if (path.empty()) return fail(kUsage, "--request @ names no file; give @FILE");
        const RawLoad r = loadRawFile(path, bytes.data(), kRequestRoom);
        if (!r.ok)
            return fail(kFileFailed, QString("cannot read %1 - %2")
                                         .arg(shown(path), r.error != 0 ? reason(r.error) : QString("not a regular file")));
        if (r.count == 0) return fail(kUsage, QString("%1 is empty").arg(shown(path)));
        if (r.cut) return fail(kUsage, QString("the request in %1 is longer than %2 bytes").arg(shown(path)).arg(kRequestRoom));
        bytes.resize(static_cast<size_t>(r.count));
        return kOk;
    }
    if (const auto bad = badHexByte("--request", given)) return *bad;
    const HexRead r = readHex(given, bytes.data(), kRequestRoom);
    bytes.resize(static_cast<size_t>(r.length));
    if (r.fault == HexRead::Empty) return fail(kUsage, "--request takes hex bytes, such as F0 7E 7F 06 01 F7, or @FILE");
    return hexFailure("--request", r, kRequestRoom);
}

// One pass of the link check: sends playBuffer out while recording from the
// other port, until all of `expected` is back or nothing more comes.
struct LinkRun {
    int status = kOk;  // a port failure or Ctrl+C: no finding
    LinkComparison found;
    int32_t received = 0;
    uint32_t xruns = 0;  // the server's missed cycles, both ways
};

// How long after the sending a link may stay silent before the rest counts as lost.
constexpr auto kLinkQuiet = std::chrono::seconds(2);
// All back: a link that adds bytes still has this long to show them.
constexpr auto kLinkSettle = std::chrono::milliseconds(200);

LinkRun checkLinkOnce(Console& c, ProgramState& s, const uint8_t* expected, int32_t expectedLength) {
    LinkRun run;
    c.recorder.reset();
    c.forget();
    // MIDI OUT first, as a request run opens them: the peer then reads our
    // packets after we wrote them, never again in a cycle we missed.
    if (!c.sender.openAhead()) {
        run.status = openFailure(false, c, portName(s, false, s.selectedMidiOut));
        return run;
    }
    c.recorder.start();
    if (!s.recording) {
        c.sender.closeAhead();
        run.status = openFailure(true, c, portName(s, true, s.selectedMidiIn));
        return run;
    }
    c.sender.start();
    if (c.openFailed(false)) {
        c.sender.stop();
        c.recorder.stop();
        run.status = openFailure(false, c, portName(s, false, s.selectedMidiOut));
        return run;
    }
    using Clock = std::chrono::steady_clock;
    auto quietSince = Clock::now();
    int32_t seen = 0;
    // Never ended by what came back while the sending runs: a link that
    // doubles bytes returns as many as expected before all went out.
    runUntil([&] {
        if (interrupted && s.sending) c.sender.stop();
        if (s.sending || s.recCount != seen) {
            seen = s.recCount;
            quietSince = Clock::now();
        }
        const auto quiet = Clock::now() - quietSince;
        return interrupted || !s.recording || s.recCount >= kMaxRecording ||
               (!s.sending && (quiet >= kLinkQuiet || (s.recCount >= expectedLength && quiet >= kLinkSettle)));
    });
    const bool portGone = !s.recording;
    if (s.sending) c.sender.stop();
    if (!portGone) c.recorder.stop();
    if (interrupted) {
        run.status = fail(kInterrupted, "the link check was stopped");
    } else if (c.sentBytes < s.playLength) {
        run.status = portFailure(QString("the port took only %1 of %2 bytes").arg(c.sentBytes).arg(s.playLength));
    } else if (portGone) {
        run.status = fail(kDataLost, inputGone(c));
    }
    run.received = s.recCount;
    run.xruns = c.sender.xruns + c.recorder.xruns;
    if (run.xruns != 0) warn(QString("%1 driver cycles missed during the check").arg(run.xruns));
    run.found = compareLink(expected, expectedLength, s.recBuffer.data(), s.recCount);
    return run;
}

QString findingText(const LinkRun& run, int32_t sent) {
    if (run.found.passed()) return QString("%1 bytes sent, %2 back, identical").arg(sent).arg(run.received);
    QString text = QString("%1 bytes sent, %2 back; first difference at byte %3: expected %4, got %5")
                       .arg(sent)
                       .arg(run.received)
                       .arg(run.found.firstDifference)
                       .arg(byteText(run.found.expected), byteText(run.found.got));
    text += QString("; %1 bytes lost").arg(run.found.lost);
    if (run.found.extra > 0) text += QString(", %1 bytes more than sent").arg(run.found.extra);
    return text;
}

QString settingText(const ProgramState& s) {
    return QString("packet size %1, delay %2 ms, F7 delay %3 ms").arg(s.packetSize).arg(s.packetDelay).arg(s.f7_delay);
}

// Sends the data out and compares what comes back; with findSafe, steps from
// fast to slow and takes the first setting that passes three times in a row.
// The ports as stored, before --in and --out chose others for the check.
struct StoredPorts {
    int32_t in = 0, out = 0;
    std::string inName, outName;
};

int loopback(Console& c, ProgramState& s, const std::string& file, bool findSafe, bool save,
             const StoredPorts& stored) {
    if (file.empty()) {
        s.playLength = linkPattern(s.playBuffer.data(), kMaxRecording);
        s.playPos = 0;
    } else if (int failure = kOk; !load(c, s, file, failure)) {
        return failure;
    }
    // What a MIDI IN keeps of the data is what must come back.
    auto expected = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(s.playLength));
    const int32_t expectedLength = sysexBytesOf(s.playBuffer.data(), s.playLength, expected.get());
    if (expectedLength == 0) return fail(kFileFailed, "the data holds no System Exclusive message to send back");
    const QString route =
        QString("out to %1, back from %2").arg(portName(s, false, s.selectedMidiOut), portName(s, true, s.selectedMidiIn));

    if (!findSafe) {
        const LinkRun run = checkLinkOnce(c, s, expected.get(), expectedLength);
        if (run.status != kOk) return run.status;
        std::fprintf(stderr, "parvolin: loopback %s, %s: %s\n", route.toUtf8().constData(),
                     settingText(s).toUtf8().constData(), findingText(run, s.playLength).toUtf8().constData());
        return run.found.passed() ? kOk : kCheckFailed;
    }
    std::fprintf(stderr, "parvolin: finding the fastest safe setting %s\n", route.toUtf8().constData());
    for (const LinkStep& step : kLinkSteps) {
        s.packetSize = step.packetSize;
        s.packetDelay = step.delay;
        int passes = 0;
        while (passes < kLinkPassesNeeded) {
            const LinkRun run = checkLinkOnce(c, s, expected.get(), expectedLength);
            if (run.status != kOk) return run.status;
            std::fprintf(stderr, "parvolin: %s: %s\n", settingText(s).toUtf8().constData(),
                         findingText(run, s.playLength).toUtf8().constData());
            if (!run.found.passed()) break;
            ++passes;
        }
        if (passes < kLinkPassesNeeded) continue;
        std::fprintf(stderr, "parvolin: fastest safe setting: %s\n", settingText(s).toUtf8().constData());
        if (save) {
            // Only the packet settings change; the ports stored stay.
            s.selectedMidiIn = stored.in;
            s.selectedMidiOut = stored.out;
            s.selectedMidiInName = stored.inName;
            s.selectedMidiOutName = stored.outName;
            if (!c.engine.saveSettings())
                return fail(kFileFailed, "the setting could not be stored: the settings file cannot be written");
            std::fprintf(stderr, "parvolin: stored as the settings\n");
        }
        return kOk;
    }
    return fail(kCheckFailed, "no setting passed three times in a row");
}

QString hexBytes(const uint8_t* data, size_t length) {
    QStringList bytes;
    for (size_t i = 0; i < length; ++i) bytes << byteText(data[i]);
    return bytes.join(' ');
}

QString makerText(const IdentityReply& r) {
    const char* name = r.makerLength == 1 ? makerName(r.maker[0]) : makerName(r.maker[0], r.maker[1], r.maker[2]);
    return name ? QString::fromUtf8(name) : QString("unknown maker");
}

// Sends the identity request to --out, or to every MIDI OUT in turn, and tells
// who answered, on which pair of ports: a line each, or JSON.
int identify(Console& c, ProgramState& s, int32_t output, int32_t waitMs, bool json) {
    IdentityScan& scan = c.engine.identify();
    std::vector<int32_t> outputs;
    if (output > 0) outputs.push_back(output);
    if (deviceCount(s, false) == 0) return fail(kNoPort, "no MIDI OUT port to ask");
    if (!scan.start(outputs, waitMs)) {
        for (const int32_t d : scan.inputsNotOpened) warn(QString("cannot open MIDI IN port %1").arg(portName(s, true, d)));
        return fail(kPortFailed, "no MIDI IN port could listen for the answers");
    }
    runUntil([&] {
        if (interrupted) scan.stop();
        return !scan.active();
    });
    if (interrupted) return fail(kInterrupted, "the identity scan was stopped");
    for (const int32_t d : scan.inputsNotOpened)
        warn(QString("cannot open MIDI IN port %1; an answer there is not heard").arg(portName(s, true, d)));
    for (const int32_t d : scan.outputsNotOpened) warn(QString("cannot open MIDI OUT port %1").arg(portName(s, false, d)));
    for (const int32_t d : scan.outputsRefused)
        warn(QString("MIDI OUT port %1 refused the request").arg(portName(s, false, d)));
    const size_t asked = (output > 0 ? 1 : static_cast<size_t>(deviceCount(s, false)));
    if (scan.outputsNotOpened.size() + scan.outputsRefused.size() == asked)
        return fail(kPortFailed, "the request went out of no MIDI OUT port");

    QJsonArray devices;
    for (const IdentityFound& f : scan.found) {
        const IdentityReply& r = f.reply;
        const QString maker = hexBytes(r.maker.data(), static_cast<size_t>(r.makerLength));
        const QString family = hexBytes(r.family.data(), 2), model = hexBytes(r.model.data(), 2),
                      version = hexBytes(r.version.data(), 4);
        if (json) {
            devices.append(QJsonObject{
                {"out", QJsonObject{{"number", f.output}, {"name", portName(s, false, f.output)}}},
                {"in", QJsonObject{{"number", f.input}, {"name", portName(s, true, f.input)}}},
                {"deviceId", r.device},
                {"maker", maker},
                {"makerName", makerText(r)},
                {"family", family},
                {"model", model},
                {"version", version},
            });
            continue;
        }
        std::printf("out %d %s, in %d %s: %s (%s), family %s, model %s, version %s, device ID %s\n", f.output,
                    portName(s, false, f.output).toUtf8().constData(), f.input,
                    portName(s, true, f.input).toUtf8().constData(), makerText(r).toUtf8().constData(),
                    maker.toUtf8().constData(), family.toUtf8().constData(), model.toUtf8().constData(),
                    version.toUtf8().constData(), byteText(r.device).toUtf8().constData());
    }
    if (json) std::printf("%s", QJsonDocument(devices).toJson(QJsonDocument::Indented).constData());
    std::fflush(stdout);
    if (std::ferror(stdout)) return fail(kFileFailed, QString("cannot write standard output - %1").arg(reason(errno)));
    if (scan.found.empty()) return fail(kNothingRecorded, "no device answered");
    return kOk;
}

const char* const kDescription =
    "Records System Exclusive data from MIDI IN, sends a file to MIDI OUT in paced\n"
    "packets, or lists the MIDI ports. Without arguments it opens the window.\n"
    "\n"
    "Commands:\n"
    "  list          the MIDI IN and OUT ports: direction, number, driver, name\n"
    "  identify      sends the Universal Identity Request to --out, or to every\n"
    "                MIDI OUT in turn, listens on every MIDI IN and prints who\n"
    "                answered: ports, maker, family, model, version (--json)\n"
    "  send FILE     sends FILE (- for standard input) as the window does;\n"
    "                send --hex \"F0 7E 7F 06 01 F7\" sends the bytes given\n"
    "  record FILE   records until Ctrl+C, --idle or --count, then writes FILE\n"
    "                (- for standard output): a MIDI file when it ends in .mid,\n"
    "                raw bytes otherwise; with --request it first sends the\n"
    "                request to --out and stops 2 s after the answer by default;\n"
    "                --verify N makes the request N times, compares the answers\n"
    "                and checks every Roland and Yamaha checksum\n"
    "  loopback [FILE]  checks a MIDI link byte for byte: sends FILE, or a\n"
    "                pattern of SysEx messages, to --out, records it back from\n"
    "                --in and compares; --find-safe steps from fast to slow to\n"
    "                the fastest packet size and delay that pass three times in\n"
    "                a row, --save stores them\n"
    "\n"
    "--port takes the number list shows, the whole name, or the start of one name.\n"
    "Unset options take the values stored by the window's settings.\n"
    "\n"
    "Exit status:\n"
    "  0    done\n"
    "  2    bad arguments\n"
    "  3    no such port, a port name that fits several, or no ports at all (list)\n"
    "  4    port busy, not opened or refusing the data\n"
    "  5    file not read or written\n"
    "  6    framing error, or a MIDI file that leaves bytes out (--strict)\n"
    "  7    nothing recorded; identify: no device answered\n"
    "  8    done, but data was or may have been lost: the port went away, bytes\n"
    "       were dropped, driver cycles were missed, or the file was cut\n"
    "  9    loopback: what came back differs, or no setting passed; record\n"
    "       --verify: the takes differ, a checksum is wrong, or a take is missing\n"
    "  130  send, loopback or identify stopped by Ctrl+C";

}  // namespace

int runCommandLine(int argc, char** argv) {
    // The usage line names the program as it is called, not its whole path.
    std::vector<char*> qtArgv(argv, argv + argc);
    if (const char* slash = std::strrchr(argv[0], '/'); slash != nullptr && slash[1] != '\0')
        qtArgv[0] = const_cast<char*>(slash + 1);
    QCoreApplication app(argc, qtArgv.data());
    // A closed output pipe is a failed write, told and given a status, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication::setApplicationName("Parvolin");
    QCoreApplication::setApplicationVersion(PARVOLIN_VERSION);

    QCommandLineParser p;
    p.setApplicationDescription(kDescription);
    const QCommandLineOption help = p.addHelpOption();
    const QCommandLineOption version = p.addVersionOption();
    p.addPositionalArgument("command", "list, identify, send, record or loopback");
    p.addPositionalArgument("file", "the file to send, to write, or to check the link with", "[FILE]");
    const QCommandLineOption port("port", "the MIDI port: the number list shows, the whole name, or its start", "NAME|INDEX");
    const QCommandLineOption packetSize("packet-size", "send, loopback: bytes per packet", "N");
    const QCommandLineOption delay("delay", "send, loopback: pause after each packet, ms", "MS");
    const QCommandLineOption f7Delay("f7-delay", "send, loopback: further pause after a packet ending in F7, ms", "MS");
    const QCommandLineOption idle("idle", "record: stop after this long without data", "SECONDS");
    const QCommandLineOption count("count", "record: stop once this many bytes have come in", "BYTES");
    const QCommandLineOption strict("strict",
                                    "record: a framing error, or bytes a MIDI file leaves out, fail the command");
    const QCommandLineOption request("request", "record: send these bytes (hex, or the file after @) to MIDI OUT once recording", "HEX|@FILE");
    const QCommandLineOption verify("verify", "record --request: make the request N times and compare the answers", "N");
    const QCommandLineOption out("out", "record --request, loopback, identify: the MIDI OUT port", "NAME|INDEX");
    const QCommandLineOption json("json", "identify: the devices as JSON");
    const QCommandLineOption wait("wait", "identify: after each request, wait this long without an answer", "MS");
    const QCommandLineOption hex("hex", "send: these bytes, given as hex, instead of a FILE", "HEX");
    const QCommandLineOption in("in", "loopback: the MIDI IN port the data comes back to", "NAME|INDEX");
    const QCommandLineOption findSafe("find-safe", "loopback: step from fast to slow to the fastest setting that passes three times");
    const QCommandLineOption save("save", "loopback --find-safe: store the setting found");
    p.addOptions(
        {port, packetSize, delay, f7Delay, idle, count, strict, request, verify, out, hex, in, findSafe, save, json, wait});

    const QStringList arguments = argumentList(argc, qtArgv.data());
    if (!p.parse(arguments)) return fail(kUsage, p.errorText());
    if (p.isSet(help)) p.showHelp(kOk);
    if (p.isSet("help-all")) p.process(arguments);  // the help with Qt's options; ends the program
    if (p.isSet(version)) p.showVersion();

    const QStringList args = p.positionalArguments();
    const QString command = args.value(0);
    using Options = QList<const QCommandLineOption*>;
    const Options allowed = command == "send"     ? Options{&port, &packetSize, &delay, &f7Delay, &hex}
                            : command == "record" ? Options{&port, &idle, &count, &strict, &request, &verify, &out}
                            : command == "loopback"
                                ? Options{&out, &in, &packetSize, &delay, &f7Delay, &findSafe, &save}
                            : command == "identify" ? Options{&out, &json, &wait}
                                                    : Options{};
    if (command != "list" && allowed.isEmpty()) {
        const std::string given = bytesOf(command);
        // A lone name that reads as a file's (with a dot or a slash) was meant
        // for the window, which opens only a file that exists.
        const bool fileName = given.find_first_of("./") != std::string::npos;
        if (args.size() == 1 && fileName && p.optionNames().isEmpty()) {
            struct stat st {};
            const int error = ::stat(given.c_str(), &st) == 0 ? 0 : errno;
            const QString why = error != 0 ? reason(error) : S_ISDIR(st.st_mode) ? QString("it is a folder")
                                                                                 : QString("it cannot be opened");
            return fail(kFileFailed, QString("cannot open %1 - %2").arg(shown(given), why));
        }
        return fail(kUsage, QString("unknown command '%1'; see parvolin --help").arg(shown(given)));
    }
    if (command == "list" && args.size() != 1) return fail(kUsage, "list takes no FILE");
    if (command == "identify" && args.size() != 1) return fail(kUsage, "identify takes no FILE");
    if (command == "send" && p.isSet(hex) && args.size() != 1) return fail(kUsage, "send --hex takes no FILE");
    if (((command == "send" && !p.isSet(hex)) || command == "record") && args.size() != 2)
        return fail(kUsage, QString("%1 takes one FILE").arg(command));
    if (command == "loopback" && args.size() > 2) return fail(kUsage, "loopback takes at most one FILE");
    for (const QCommandLineOption* o :
         {&port, &packetSize, &delay, &f7Delay, &idle, &count, &strict, &request, &verify, &out, &hex, &in, &findSafe,
          &save, &json, &wait})
        if (p.isSet(*o) && !allowed.contains(o))
            return fail(kUsage, QString("--%1 does not apply to %2").arg(o->names().last(), command));
    if (p.isSet(save) && !p.isSet(findSafe)) return fail(kUsage, "--save applies only with --find-safe");
    if (p.isSet(findSafe) && (p.isSet(packetSize) || p.isSet(delay)))
        return fail(kUsage, "--find-safe chooses the packet size and delay itself");

    // The state of about 8 MB and the file loader's buffers: on the heap.
    const auto engine = std::make_unique<Engine>();
    ProgramState& s = engine->state();
    if (command == "list") return list(s);

    catchInterrupts();
    Console console(*engine);
    const std::string file = args.size() > 1 ? bytesOf(args.at(1)) : std::string();
    if (command == "send" || command == "loopback") {
        QString error;
        if (!readSetting(p, packetSize, s, &ProgramState::packetSize, error) ||
            !readSetting(p, delay, s, &ProgramState::packetDelay, error) ||
            !readSetting(p, f7Delay, s, &ProgramState::f7_delay, error))
            return fail(kUsage, error);
    }
    if (command == "identify") {
        bool ok = true;
        const int waitMs = p.isSet(wait) ? p.value(wait).toInt(&ok) : kIdentifyWaitMs;
        if (!ok || waitMs < 1 || waitMs > kMaxIdentifyWaitMs)
            return fail(kUsage, QString("--wait takes a whole number of milliseconds from 1 to %1").arg(kMaxIdentifyWaitMs));
        int32_t output = 0;
        if (p.isSet(out))
            if (const int r = choosePort(p, out, s, false, output); r != kOk) return r;
        return identify(console, s, output, waitMs, p.isSet(json));
    }
    if (command == "send") {
        if (const int r = choosePort(p, port, s, false, s.selectedMidiOut); r != kOk) return r;
        return p.isSet(hex) ? sendHex(console, s, p.value(hex)) : send(console, s, file);
    }
    if (command == "loopback") {
        const StoredPorts stored{s.selectedMidiIn, s.selectedMidiOut, s.selectedMidiInName, s.selectedMidiOutName};
        if (const int r = choosePort(p, out, s, false, s.selectedMidiOut); r != kOk) return r;
        if (const int r = choosePort(p, in, s, true, s.selectedMidiIn); r != kOk) return r;
        return loopback(console, s, file, p.isSet(findSafe), p.isSet(save), stored);
    }

    bool ok = true;
    const double idleSeconds = p.isSet(idle) ? p.value(idle).toDouble(&ok) : 0.0;
    if (p.isSet(idle) && (!ok || !std::isfinite(idleSeconds) || idleSeconds <= 0 || idleSeconds > kMaxIdleSeconds))
        return fail(kUsage, QString("--idle takes a number of seconds above 0, at most %1").arg(kMaxIdleSeconds));
    const int32_t byteCount = p.isSet(count) ? p.value(count).toInt(&ok) : 0;
    if (p.isSet(count) && (!ok || byteCount < 1 || byteCount > kMaxRecording))
        return fail(kUsage, QString("--count takes a whole number from 1 to %1").arg(kMaxRecording));
    if (p.isSet(verify) && !p.isSet(request)) return fail(kUsage, "--verify applies only with --request");
    const int32_t takes = p.isSet(verify) ? p.value(verify).toInt(&ok) : 1;
    if (p.isSet(verify) && (!ok || takes < 2 || takes > kMaxTakes))
        return fail(kUsage, QString("--verify takes a whole number of takes from 2 to %1").arg(kMaxTakes));
    if (const int r = choosePort(p, port, s, true, s.selectedMidiIn); r != kOk) return r;
    if (p.isSet(out) && !p.isSet(request)) return fail(kUsage, "--out applies only with --request");
    if (!p.isSet(request)) return record(console, s, file, idleSeconds, byteCount, p.isSet(strict), nullptr, 1);
    std::vector<uint8_t> bytes;
    if (const int r = readRequest(p.value(request), bytes); r != kOk) return r;
    // An instrument ignores what is no whole message, and waits for nothing.
    const bool oneMessage = bytes.size() >= 2 && bytes.front() == 0xF0 && bytes.back() == 0xF7 &&
                            std::all_of(bytes.begin() + 1, bytes.end() - 1, [](uint8_t b) { return b < 0x80; });
    if (!oneMessage)
        warn(QString("the request is no System Exclusive message (F0, data bytes, F7); it is sent as it is"));
    if (const int r = choosePort(p, out, s, false, s.selectedMidiOut); r != kOk) return r;
    return record(console, s, file, idleSeconds, byteCount, p.isSet(strict), &bytes, takes);
}
