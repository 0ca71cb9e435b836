// Recording throughput: 1,000,000 bytes of SysEx through a virtual MIDI IN in
// 256-byte blocks, into the real main window, with the view redrawn per block.
// The source hands over the next block only when a buffer is queued, so the
// figure is the program's own cost per block. Also reports the resident size
// with a full recording held, and the rate once more with the message
// inspector open and following the recording. Last, one message of
// 990,002 bytes comes in at a steady pace while the inspector follows it,
// once with that message selected and once without: the process's CPU time
// of both runs and the longest the event loop was held up.

#include "BenchApp.h"
#include <QApplication>
#include <QLabel>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "midi/PortLayer.h"
#include "midi/drivers/VirtualDriver.h"
#include "ui/Forms.h"
#include "ui/Unit1.h"
#include "ui/MessageInspector.h"

namespace {

double residentMb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    BenchApp bench(argc, argv);
    auto& dev = midi::VirtualDriver::instance().addInput("bench");
    midi::setDrivers({&midi::VirtualDriver::instance()});
    // Boxes (the limit reached) are answered at once: nobody is there to click.
    TForm1::messageBoxHook = [](const QString&, const QString&, unsigned) { return IDOK; };
    createForms();
    TForm1* w = Form1;
    w->show();
    QCoreApplication::processEvents();
    constexpr int kBlock = 256;
    constexpr int kTotal = 1000000;
    std::vector<uint8_t> block(kBlock, 0x55);
    block.front() = 0xF0;
    block.back() = 0xF7;

    using Clock = std::chrono::steady_clock;
    int blocks = 0;
    // Events are handled now and then, so that timers run as they would.
    auto recordAll = [&] {
        w->resetRecording();
        w->startRecording();
        blocks = 0;
        const auto t0 = Clock::now();
        while (w->state.recCount < kTotal) {
            while (midi::queuedInputBuffers(w->state.hMidiIn) == 0) QCoreApplication::processEvents();
            dev.inject(block);
            QCoreApplication::sendPostedEvents(w);
            if (++blocks % 16 == 0) QCoreApplication::processEvents();
        }
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    const double seconds = recordAll();
    const double rss = residentMb();
    w->stopRecording();

    // Again with the message inspector open on the recording, following it.
    w->Podgladkomunikatow1Click();
    messageInspector->Tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    const double inspectedSeconds = recordAll();
    w->stopRecording();
    QCoreApplication::processEvents();
    // How far the inspector had followed when the last block came in.
    std::printf("inspector: %s\n", messageInspector->Summary->text().toUtf8().constData());
    // Closed again, so that the ratio compares two runs over warm buffers.
    messageInspector->close();
    const double warmSeconds = recordAll();
    w->stopRecording();

    // One message growing to 990,002 bytes at 180,000 bytes a second, the
    // inspector open on it; selected, its hex view follows it as it grows.
    struct Paced {
        double cpu = 0;
        double maxStallMs = 0;
    };
    auto pacedMessage = [&](bool selected) {
        w->stopRecording();
        w->resetRecording();
        w->Podgladkomunikatow1Click();
        messageInspector->Tabs->setCurrentIndex(0);
        w->startRecording();
        constexpr int32_t kMessage = 990002;
        constexpr double kPace = 180000.0;
        std::vector<uint8_t> part(kBlock, 0x55);
        Paced r;
        const double cpu0 = cpuSeconds();
        const auto t0 = Clock::now();
        auto dueAt = [&](int32_t bytes) {
            return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bytes / kPace));
        };
        int32_t fed = 0;
        while (fed < kMessage) {
            while (fed < kMessage && Clock::now() >= dueAt(fed) && midi::queuedInputBuffers(w->state.hMidiIn) > 0) {
                const int32_t n = std::min<int32_t>(kBlock, kMessage - fed);
                std::fill(part.begin(), part.end(), 0x55);
                if (fed == 0) part.front() = 0xF0;
                if (fed + n == kMessage) part[static_cast<size_t>(n - 1)] = 0xF7;
                dev.inject(part.data(), static_cast<size_t>(n));
                fed += n;
            }
            // What the window does with it, timers included, is the stall.
            const auto before = Clock::now();
            QCoreApplication::processEvents();
            r.maxStallMs = std::max(r.maxStallMs, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
            if (selected && messageInspector->Lists[0]->selected() < 0 && w->state.recCount > 0) {
                messageInspector->refresh();
                messageInspector->Lists[0]->select(0);
            }
            std::this_thread::sleep_until(std::min(dueAt(fed), Clock::now() + std::chrono::milliseconds(5)));
        }
        r.cpu = cpuSeconds() - cpu0;
        w->stopRecording();
        QCoreApplication::processEvents();
        messageInspector->refresh();
        std::printf("paced message %s: %d bytes, dump %d bytes, %.2f s CPU, longest stall %.0f ms\n",
                    selected ? "selected" : "not selected", w->state.recCount, messageInspector->Dump->length(), r.cpu, r.maxStallMs);
        messageInspector->close();
        return r;
    };
    const Paced unselected = pacedMessage(false);
    const Paced selected = pacedMessage(true);

    // Reference: a plain copy of the same data in the same blocks.
    std::vector<uint8_t> dst(kTotal + kBlock);
    const auto m0 = Clock::now();
    for (int reps = 0; reps < 20; ++reps)
        for (int off = 0; off < kTotal; off += kBlock) {
            std::memcpy(dst.data() + off, block.data(), kBlock);
            asm volatile("" : : "r"(dst.data()) : "memory");
        }
    const double memcpySeconds = std::chrono::duration<double>(Clock::now() - m0).count() / 20;

    const double rate = kTotal / seconds;
    std::printf("blocks %d, %.3f s, memcpy %.6f s\n", blocks, seconds, memcpySeconds);
    std::printf("record_bytes_per_s: %.0f\n", rate);
    std::printf("record_us_per_block: %.1f\n", seconds * 1e6 / blocks);
    std::printf("record_vs_memcpy_ratio: %.0f\n", seconds / memcpySeconds);
    std::printf("rss_mb_full_recording: %.1f\n", rss);
    std::printf("record_bytes_per_s_inspector_open: %.0f\n", kTotal / inspectedSeconds);
    std::printf("record_inspector_open_vs_closed_ratio: %.2f\n", inspectedSeconds / warmSeconds);
    std::printf("inspector_selected_cpu_s: %.2f\n", selected.cpu);
    std::printf("inspector_unselected_cpu_s: %.2f\n", unselected.cpu);
    std::printf("inspector_selected_max_stall_ms: %.0f\n", selected.maxStallMs);
    std::printf("inspector_selected_vs_unselected_cpu_ratio: %.2f\n", selected.cpu / unselected.cpu);
    destroyForms();
    return 0;
}
