// The port layer's input path over arbitrary byte streams split at arbitrary
// points: buffers are never written past their length and hold only SysEx.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "midi/PortLayer.h"
#include "midi/drivers/VirtualDriver.h"

namespace {

struct Returned {
    MIDIHDR* hdr;
};
std::vector<Returned> returned;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // First bytes choose the buffer size and count; the rest is the stream, with
    // every 0xFF-0xFE pair marking a split point between deliveries.
    const DWORD bufSize = 1 + data[0] % 64;
    const int buffers = 1 + data[1] % 8;
    const uint8_t guard = 0xA5;
    data += 2;
    size -= 2;

    auto& drv = midi::VirtualDriver::instance();
    drv.clear();
    midi::setDrivers({&drv});
    auto& dev = drv.addInput("fuzz");
    returned.clear();
    midi::setMessagePoster([](HWND, UINT msg, WPARAM, LPARAM l) {
        if (msg == MM_MIM_LONGDATA) returned.push_back({reinterpret_cast<MIDIHDR*>(l)});
    });
    midiInGetNumDevs();
    HMIDIIN h = nullptr;
    if (midiInOpen(&h, 0, 1, 0, CALLBACK_WINDOW) != 0) std::abort();
    std::array<MIDIHDR, 8> hdr{};
    std::array<std::array<uint8_t, 80>, 8> area{};
    for (int i = 0; i < buffers; ++i) {
        area[i].fill(guard);
        hdr[i].lpData = reinterpret_cast<char*>(area[i].data());
        hdr[i].dwBufferLength = bufSize;
        midiInPrepareHeader(h, &hdr[i], sizeof(MIDIHDR));
        midiInAddBuffer(h, &hdr[i], sizeof(MIDIHDR));
    }
    midiInStart(h);

    std::vector<uint8_t> sysexOnly;  // what may legally appear in buffers
    size_t start = 0;
    size_t handled = 0;
    auto check = [&] {
        for (; handled < returned.size(); ++handled) {
            MIDIHDR* r = returned[handled].hdr;
            if (r->dwBytesRecorded > r->dwBufferLength) std::abort();
            const auto* bytes = reinterpret_cast<const uint8_t*>(r->lpData);
            for (DWORD k = 0; k < r->dwBytesRecorded; ++k) {
                const uint8_t b = bytes[k];
                if (b >= 0xF8 || ((b & 0x80) && b != 0xF0 && b != 0xF7)) std::abort();
            }
            for (DWORD k = r->dwBufferLength; k < 80; ++k)
                if (bytes[k] != guard) std::abort();
            // Hand the buffer back, as the recorder does.
            midiInUnprepareHeader(h, r, sizeof(MIDIHDR));
            midiInPrepareHeader(h, r, sizeof(MIDIHDR));
            std::memset(r->lpData, guard, 80);
            midiInAddBuffer(h, r, sizeof(MIDIHDR));
        }
    };
    for (size_t i = 0; i + 1 <= size; ++i) {
        const bool split = i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFE;
        if (split || i + 1 == size) {
            const size_t end = split ? i : size;
            if (end > start) dev.inject(data + start, end - start);
            check();
            start = split ? i + 2 : size;
            if (split) ++i;
        }
    }
    midiInReset(h);
    check();
    midiInReset(h);
    if (midiInClose(h) != 0) std::abort();
    midi::setMessagePoster(nullptr);
    drv.clear();
    return 0;
}
