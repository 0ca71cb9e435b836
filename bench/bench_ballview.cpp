// The cost of drawing a full ball view (450 × 130 pixels, 650 balls) against a
// single blit of a 450 × 130 image, measured in the same run.
//
// Two pairs are measured:
// - as in the program: paintRecordView of the real main window, shown
//   offscreen (a repaint at once, with Qt's paint machinery and flush), against
//   the same repaint of a widget of the same size that blits one image;
// - the drawing alone: the view's paint code into an image, against one
//   drawImage of a 450 × 130 image into an image.
// The first ratio is the figure that counts (ballview_vs_blit_ratio, target at
// most 10): it is what a redraw per received block costs the recorder, the
// per-repaint cost of Qt included on both sides.

#include "BenchApp.h"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <map>
#include <string>

#include "midi/PortLayer.h"
#include "midi/drivers/VirtualDriver.h"
#include "ui/Forms.h"
#include "ui/Unit1.h"
#include "ui/Widgets.h"

namespace {

// A widget of the view's size that blits one prepared image when painted.
class BlitBox : public QWidget {
public:
    BlitBox(QWidget* parent, QImage picture) : QWidget(parent), picture_(std::move(picture)) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, picture_);
    }

private:
    QImage picture_;
};

TForm1* w = nullptr;
BlitBox* blitBox = nullptr;
QImage viewImage;  // the view as drawn, the blit's source
std::map<std::string, double> nsPerOp;

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void BM_paintRecordView(benchmark::State& state) {
    for (auto _ : state) w->paintRecordView();
}

void BM_repaintOneBlit(benchmark::State& state) {
    blitBox->raise();  // over the view, where nothing clips it
    settle();
    for (auto _ : state) blitBox->repaint();
    blitBox->lower();
    settle();
}

void BM_drawBallsIntoImage(benchmark::State& state) {
    QImage target(450, 130, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&target);
        w->PaintBox1Paint(p);
    }
    benchmark::DoNotOptimize(target.bits());
}

void BM_blitIntoImage(benchmark::State& state) {
    QImage target(450, 130, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&target);
        p.drawImage(0, 0, viewImage);
    }
    benchmark::DoNotOptimize(target.bits());
}

BENCHMARK(BM_paintRecordView)->MinTime(0.5)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_repaintOneBlit)->MinTime(0.5)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_drawBallsIntoImage)->MinTime(0.5)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_blitIntoImage)->MinTime(0.5)->Unit(benchmark::kNanosecond);

// Keeps the console output and notes each benchmark's real time per iteration.
class Reporter : public benchmark::ConsoleReporter {
public:
    Reporter() : ConsoleReporter(OO_Tabular) {}  // no colour codes before the figures
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                nsPerOp[r.run_name.function_name] = r.GetAdjustedRealTime();  // all in ns
    }
};

}  // namespace

int main(int argc, char** argv) {
    BenchApp bench(argc, argv);
    midi::setDrivers({&midi::VirtualDriver::instance()});
    createForms();
    w = Form1;
    w->show();
    settle();
    // Half the view red, half grey: both pictures in use, no scrolling.
    w->state.recCount = 162500;
    viewImage = w->PaintBox1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    blitBox = new BlitBox(w->centralWidget(), viewImage);
    blitBox->setGeometry(w->Panel1->geometry());
    blitBox->show();
    blitBox->lower();  // under the view holder until its own turn
    settle();
    if (w->PaintBox1->width() != 450 || w->PaintBox1->height() != 130)
        std::fprintf(stderr, "unexpected view size %dx%d\n", w->PaintBox1->width(), w->PaintBox1->height());

    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double view = nsPerOp["BM_paintRecordView"];
    const double blit = nsPerOp["BM_repaintOneBlit"];
    const double draw = nsPerOp["BM_drawBallsIntoImage"];
    const double plainBlit = nsPerOp["BM_blitIntoImage"];
    destroyForms();
    std::cout << std::fixed << std::setprecision(2);
    std::cout << "paint_record_view_us: " << view / 1e3 << "\n";
    std::cout << "repaint_one_blit_us: " << blit / 1e3 << "\n";
    std::cout << "ball_drawing_us: " << draw / 1e3 << "\n";
    std::cout << "image_blit_us: " << plainBlit / 1e3 << "\n";
    std::cout << "ball_drawing_vs_image_blit_ratio: " << (plainBlit > 0 ? draw / plainBlit : 0.0) << "\n";
    std::cout << "ballview_vs_blit_ratio: " << (blit > 0 ? view / blit : 0.0) << std::endl;
    return 0;
}
