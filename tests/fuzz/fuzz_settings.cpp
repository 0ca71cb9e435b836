// The settings loader of the real main window over arbitrary configuration
// file contents: whatever the file holds, every setting ends within its range
// and the stored folder within its length.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "midi/PortLayer.h"
#include "midi/drivers/VirtualDriver.h"
#include "FuzzWindow.h"
#include "ui/Unit1.h"

namespace {

struct Env : FuzzWindow {
    QString file;
    Env() : FuzzWindow({"a", "b"}) {
        QDir().mkpath(dir.path() + "/Parvolin");
        file = dir.path() + "/Parvolin/Parvolin.conf";
    }
};

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Env env;
    TForm1* w = env.w;
    {
        QFile f(env.file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    w->numBuffers = 64;
    w->BufferSize = 256;
    w->selectedMidiIn = 1;
    w->selectedMidiOut = 1;
    w->packetDelay = 50;
    w->packetSize = 128;
    w->recAtom = 500;
    w->playAtom = 500;
    w->f7_delay = 10;
    w->LastDir.clear();
    w->loadSettings();
    if (!within(w->numBuffers, 2, 256) || !within(w->BufferSize, 64, 2048)) std::abort();
    if (!within(w->packetDelay, 1, 2000) || !within(w->packetSize, 4, 8192)) std::abort();
    if (!within(w->f7_delay, 0, 2000)) std::abort();
    if (!within(w->recAtom, 1, 10000) || !within(w->playAtom, 1, 10000)) std::abort();
    if (!within(w->selectedMidiIn, 0, w->numMidiIn) || !within(w->selectedMidiOut, 0, 2)) std::abort();
    if (QString::fromStdString(w->LastDir).size() > 2047) std::abort();
    return 0;
}
