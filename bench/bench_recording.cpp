// Recording throughput: 1,000,000 bytes of SysEx through a virtual MIDI IN in
// 256-byte blocks, into the real main window, with the view redrawn per block.
// The source hands over the next block only when a buffer is queued, so the
// figure is the program's own cost per block. Also reports the resident size
// with a full recording held, and the rate once more with the message
// inspector open and following the recording.

#include "BenchApp.h"
#include <QApplication>
#include <QLabel>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "midi/PortLayer.h"
#include "midi/drivers/VirtualDriver.h"
#include "ui/Forms.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"

namespace {

double residentMb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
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
        while (w->recCount < kTotal) {
            while (midi::queuedInputBuffers(w->hMidiIn) == 0) QCoreApplication::processEvents();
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
    Form4->Tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    const double inspectedSeconds = recordAll();
    w->stopRecording();
    QCoreApplication::processEvents();
    // How far the inspector had followed when the last block came in.
    std::printf("inspector: %s\n", Form4->Summary->text().toUtf8().constData());
    // Closed again, so that the ratio compares two runs over warm buffers.
    Form4->close();
    const double warmSeconds = recordAll();
    w->stopRecording();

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
    destroyForms();
    return 0;
}
