// The MIDI file export of a full recording against a raw save of the same
// 1,000,000 bytes, both through the program's own save functions, in one run.
// Both saves flush their temporary file to disk before renaming it; a plain
// write without that is measured too, to show what the flush costs.

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/MidiExport.h"
#include "files/SaveFile.h"

namespace {

constexpr int32_t kBytes = 1000000;
constexpr int kRounds = 21;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Stamps as the recorder leaves them: one per 256-byte block, 82 ms apart
// (256 bytes at 31,250 baud), and the stop 82 ms after the last block.
std::vector<uint32_t> blockStamps() {
    std::vector<uint32_t> t(kBytes + 1, 0);
    uint32_t now = 100000;
    for (int32_t i = 0; i < kBytes; i += 256, now += 82) t[i] = now;
    t[kBytes] = now;
    return t;
}

// 333,333 messages F0 xx F7, then an F0 left open.
std::vector<uint8_t> smallMessages() {
    std::vector<uint8_t> b;
    b.reserve(kBytes);
    for (int k = 0; k < 333333; ++k) b.insert(b.end(), {0xF0, static_cast<uint8_t>(k & 0x7F), 0xF7});
    b.push_back(0xF0);
    return b;
}

// Two messages of 500,000 bytes each.
std::vector<uint8_t> largeMessages() {
    std::vector<uint8_t> b(kBytes);
    for (int32_t i = 0; i < kBytes; ++i) b[i] = static_cast<uint8_t>(i & 0x7F);
    b[0] = b[kBytes / 2] = 0xF0;
    b[kBytes / 2 - 1] = b[kBytes - 1] = 0xF7;
    return b;
}

}  // namespace

int main() {
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const QString rawName = dir.filePath("raw.syx"), midName = dir.filePath("out.mid");
    const std::vector<uint8_t> small = smallMessages(), large = largeMessages();
    const std::vector<uint32_t> stamps = blockStamps();
    std::vector<uint32_t> times(stamps.size());
    std::vector<uint8_t> out(midiFileCapacity(kBytes)), copy(kBytes);

    std::vector<double> raw, plain, exportSmall, exportLarge, buildSmall, memcpyRef;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        if (!saveRawFile(rawName, small.data(), kBytes)) return 1;
        raw.push_back(msSince(t0));

        t0 = Clock::now();
        {
            QFile f(dir.filePath("plain.syx"));
            if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(small.data()), kBytes) != kBytes)
                return 1;
        }
        plain.push_back(msSince(t0));

        for (const auto* rec : {&small, &large}) {
            times = stamps;  // the export rewrites the stamps; each round starts afresh
            t0 = Clock::now();
            if (!saveMidiFile(midName, rec->data(), kBytes, times.data(), 120.0f, 192)) return 1;
            (rec == &small ? exportSmall : exportLarge).push_back(msSince(t0));
        }

        times = stamps;
        t0 = Clock::now();
        const size_t size = buildMidiFile(out.data(), small.data(), kBytes, times.data(), 120.0f, 192);
        buildSmall.push_back(msSince(t0));
        t0 = Clock::now();
        std::memcpy(copy.data(), small.data(), kBytes);
        memcpyRef.push_back(msSince(t0));
        if (size == 0 || copy[1] != small[1]) return 1;
    }

    const double rawMs = median(raw);
    std::printf("raw_write_ms: %.3f\n", rawMs);
    std::printf("raw_plain_write_ms: %.3f\n", median(plain));
    std::printf("export_small_msgs_ms: %.3f\n", median(exportSmall));
    std::printf("export_large_msgs_ms: %.3f\n", median(exportLarge));
    std::printf("build_small_msgs_ms: %.3f\n", median(buildSmall));
    std::printf("build_small_msgs_vs_memcpy_ratio: %.2f\n", median(buildSmall) / median(memcpyRef));
    std::printf("export_small_msgs_vs_raw_ratio: %.2f\n", median(exportSmall) / rawMs);
    std::printf("export_large_msgs_vs_raw_ratio: %.2f\n", median(exportLarge) / rawMs);
    return 0;
}
