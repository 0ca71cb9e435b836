// `parvolin identify` against two JACK instruments that answer the identity
// request on each other's port: the program's whole run, from its start to
// its end with both found, at the default wait of 500 ms after each request.
// Five runs; the median is the figure.

#ifdef PARVOLIN_HAVE_JACK
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/JackPeer.h"
#include "support/JackServer.h"

int main(int argc, char** argv) {
    QTemporaryDir dir;  // also the settings folder: nothing of the user's is read
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QCoreApplication app(argc, argv);

    jacktest::JackServer server;
    if (!server.start()) {
        std::fprintf(stderr, "jackd could not be started: %s\n", server.error().c_str());
        return 1;
    }
    jacktest::JackPeer a, b;
    if (!a.open("a") || !b.open("b")) {
        std::fprintf(stderr, "the peer clients could not connect\n");
        return 1;
    }
    const std::vector<uint8_t> request = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    a.answerEach(request, {{{0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x42, 0x01, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0xF7}}},
                 256, &b);
    b.answerEach(request, {{{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x43, 0x00, 0x41, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0xF7}}},
                 256, &a);

    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(PARVOLIN_EXE, {"identify"});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "identify failed: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        const QByteArray out = p.readAllStandardOutput();
        if (out.count('\n') != 2) {
            std::fprintf(stderr, "expected two devices, got:\n%s", out.constData());
            return 1;
        }
        std::printf("run %d: %.0f ms\n", run + 1, ms);
        times.push_back(ms);
    }
    a.close();
    b.close();
    server.stop();
    std::sort(times.begin(), times.end());
    std::printf("identify_ms: %.0f\n", times[times.size() / 2]);
    return 0;
}

#else
#include <cstdio>
int main() {
    std::fprintf(stderr, "built without JACK\n");
    return 1;
}
#endif
