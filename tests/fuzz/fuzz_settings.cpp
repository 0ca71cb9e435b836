// The settings loader of the real main window over arbitrary configuration
// file contents: whatever the file holds, every setting ends within its range
// and the stored folder within its length. The same bytes taken as a text
// survive a write and a fresh read exactly, and what the reader makes of a
// file is written back so that it reads the same again, the same bytes at
// every later save.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "core/SettingsFile.h"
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

QByteArray written(const QSettings::SettingsMap& map) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    if (!writeSettingsFile(out, map)) std::abort();
    return out.data();
}

QSettings::SettingsMap read(const QByteArray& bytes) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QSettings::SettingsMap map;
    if (!readSettingsFile(in, map)) std::abort();
    return map;
}

QSettings::SettingsMap readBack(const QSettings::SettingsMap& map) { return read(written(map)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Env env;
    TForm1* w = env.w;
    {
        QFile f(env.file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    w->state.numBuffers = 64;
    w->state.BufferSize = 256;
    w->state.selectedMidiIn = 1;
    w->state.selectedMidiOut = 1;
    w->state.packetDelay = 50;
    w->state.packetSize = 128;
    w->state.recAtom = 500;
    w->state.playAtom = 500;
    w->state.f7_delay = 10;
    w->state.LastDir.clear();
    w->loadSettings();
    if (!within(w->state.numBuffers, 2, 256) || !within(w->state.BufferSize, 64, 2048)) std::abort();
    if (!within(w->state.packetDelay, 1, 2000) || !within(w->state.packetSize, 4, 8192)) std::abort();
    if (!within(w->state.f7_delay, 0, 2000)) std::abort();
    if (!within(w->state.recAtom, 1, 10000) || !within(w->state.playAtom, 1, 10000)) std::abort();
    if (!within(w->state.selectedMidiIn, 0, w->state.numMidiIn) || !within(w->state.selectedMidiOut, 0, 2)) std::abort();
    if (QString::fromStdString(w->state.LastDir).size() > 2047) std::abort();

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString text = QString::fromUtf8(bytes).left(2047);
    if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
    const QSettings::SettingsMap texts{{"LastDir", text}, {"Gr/k", text}};
    if (readBack(texts) != texts) std::abort();

    // Texts come back exactly; what is not a text stays so; no key is lost.
    const QSettings::SettingsMap first = read(bytes);
    const QByteArray once = written(first);
    const QSettings::SettingsMap again = read(once);
    if (again.keys() != first.keys()) std::abort();
    for (auto it = first.constBegin(); it != first.constEnd(); ++it) {
        const QVariant& v = again[it.key()];
        if ((v.typeId() == QMetaType::QString) != (it.value().typeId() == QMetaType::QString)) std::abort();
        if (v.typeId() == QMetaType::QString && v != it.value()) std::abort();
    }
    // Nothing drifts from one save to the next: a list or typed value that was
    // put in quotes keeps its strings, as the same quotes again.
    if (written(again) != once) std::abort();
    return 0;
}
