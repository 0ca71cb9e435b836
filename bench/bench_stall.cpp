// How long a run of the program (`parvolin send`, `parvolin record`) goes on
// after its JACK server stops (SIGSTOP): from the stop to the program's exit,
// which is meant to take about 2 s. On jackd (dummy backend, 256 frames at
// 48 kHz), then the same again in a second process of this program under
// pw-jack on a headless PipeWire, whose figures begin with "pipewire_".
// Each figure is the median of three runs.

#ifdef PARVOLIN_HAVE_JACK
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "support/JackPeer.h"
#include "support/JackServer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 3;

// Milliseconds from the server's stop to the program's end, or -1 when the
// run did not get going or did not end within 30 s.
double stallEnd(jacktest::JackServer& server, jacktest::JackPeer& peer, const QStringList& args, bool record) {
    peer.clearReceived();
    QProcess p;
    p.start(PARVOLIN_EXE, args);
    if (!p.waitForStarted()) return -1;
    const auto until = Clock::now() + std::chrono::seconds(10);
    bool going = false;
    QByteArray err;
    while (!going && Clock::now() < until && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(20);
        err += p.readAllStandardError();
        going = record ? err.contains("recording from") : peer.receivedBytes() > 0;
    }
    if (!going) {
        p.kill();
        p.waitForFinished();
        std::fprintf(stderr, "the run did not start: %s\n", err.constData());
        return -1;
    }
    if (record) peer.play({jacktest::sysex(300, 1)}, 128);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.pause();
    const auto stopped = Clock::now();
    const bool ended = p.waitForFinished(30000);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - stopped).count();
    server.resume();
    if (!ended) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool runOnPipeWire() {
    std::fflush(stdout);
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = '\0';
    ::setenv("PARVOLIN_TEST_SERVER", "pipewire", 1);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const char* argv[] = {"pw-jack", self, nullptr};
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir;  // also the settings folder: nothing of the user's is read
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QCoreApplication app(argc, argv);
    const bool pipeWire = jacktest::JackServer::kind() == jacktest::JackServer::Kind::PipeWire;

    const std::vector<uint8_t> data = jacktest::sysex(400000, 3);
    QFile file(dir.filePath("big.syx"));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size())) !=
            static_cast<qint64>(data.size()))
        return 1;
    file.close();

    std::vector<double> sends, records;
    for (int run = 0; run < kRuns; ++run) {
        // A server that stood still keeps the clients of programs that ended
        // under it: each run gets a new one.
        for (const bool record : {false, true}) {
            jacktest::JackServer server;
            jacktest::JackPeer peer;
            if (!server.start() || !peer.open()) {
                std::fprintf(stderr, "%s could not be started: %s\n", jacktest::JackServer::kindName(),
                             server.error().c_str());
                return 1;
            }
            const QStringList args =
                record ? QStringList{"record", dir.filePath("take.syx"), "--port", QString::fromStdString(peer.outName())}
                       : QStringList{"send", file.fileName(), "--port", QString::fromStdString(peer.inName()),
                                     "--packet-size", "128", "--delay", "5"};
            const double ms = stallEnd(server, peer, args, record);
            if (ms < 0) {
                std::fprintf(stderr, "a %s did not end after its server stopped\n", record ? "record" : "send");
                return 1;
            }
            (record ? records : sends).push_back(ms);
            peer.close();
            server.stop();
        }
    }
    const char* prefix = pipeWire ? "pipewire_" : "";
    std::printf("%s: send ended %.0f ms, record %.0f ms after the server stopped (median of %d)\n",
                jacktest::JackServer::kindName(), median(sends), median(records), kRuns);
    if (!pipeWire) {
        if (!runOnPipeWire()) {
            std::fprintf(stderr, "the run on PipeWire failed\n");
            return 1;
        }
    }
    std::printf("%sstall_end_ms: %.0f\n", prefix, median(sends));
    std::printf("%sstall_record_end_ms: %.0f\n", prefix, median(records));
    return 0;
}

#else
#include <cstdio>
int main() {
    std::fprintf(stderr, "built without JACK\n");
    return 1;
}
#endif
