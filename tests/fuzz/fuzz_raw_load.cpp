// The raw loader of the real main window over arbitrary files: it takes the
// first 1,000,000 bytes exactly, whatever they hold but a MIDI file's header
// type, and nothing past them.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "midi/PortLayer.h"
#include "midi/drivers/VirtualDriver.h"
#include "FuzzWindow.h"
#include "ui/FileDialog.h"
#include "ui/Unit1.h"

namespace {

struct Env : FuzzWindow {
    QString file;
    Env() : FuzzWindow({}) {
        file = dir.path() + "/input.syx";
        FileDialog::hook = [this](FileDialog& d) {
            d.FileName = file;
            return true;
        };
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Env env;
    TForm1* w = env.w;
    // Repeat the input so that sizes around the limit are reached too.
    const size_t repeat = size > 0 ? 1 + data[0] % 4 * (kMaxRecording / 3 / (size + 1)) : 1;
    if (size >= 4 && std::memcmp(data, "MThd", 4) == 0) return 0;  // read as a MIDI file: fuzz_midi_import
    std::vector<uint8_t> content;
    content.reserve(size * repeat);
    for (size_t r = 0; r < repeat; ++r) content.insert(content.end(), data, data + size);
    {
        QFile f(env.file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(content.data()), static_cast<qint64>(content.size()));
    }
    w->state.playBuffer[kMaxRecording] = 0x5A;
    w->state.playPos = 7;
    w->loadPlayFile();
    const size_t expect = content.size() < size_t(kMaxRecording) ? content.size() : size_t(kMaxRecording);
    if (w->state.playLength != static_cast<int32_t>(expect) || w->state.playPos != 0) std::abort();
    if (expect && std::memcmp(w->state.playBuffer.data(), content.data(), expect) != 0) std::abort();
    if (w->state.playBuffer[kMaxRecording] != 0x5A) std::abort();  // nothing past the limit
    if (w->statusText(0) != QString::asprintf(" Wczytany plik %i bajtów.", w->state.playLength)) std::abort();
    return 0;
}
