// The two ball views: one 9 × 10 picture per cell, red/grey for the recording,
// green/blue/grey for the sending run, scrolling by four rows.

#include <QAction>
#include <QMenu>
#include <QPainter>

#include "ui/BallGrid.h"
#include "ui/Logo.h"
#include "ui/Unit1.h"
#include "ui/Widgets.h"

namespace {

// Cells at the right and bottom edges are drawn even when only part of them
// fits (the painter cuts them), and they are numbered like whole cells.
template <typename PictureOf>
void drawBalls(QPainter& canvas, int W, int H, int32_t offset, int32_t atom, PictureOf pictureOf) {
    int32_t k = 0;
    for (int y = 0; y < H; y += kCellH)
        for (int x = 0; x < W; x += kCellW, ++k) canvas.drawImage(x, y, pictureOf(offset + k * atom));
}

}  // namespace

// Drawn at once: the recorder and the sender call these between blocks and
// packets, when no paint event would run before the next one.
void TForm1::paintRecordView() { PaintBox1->repaint(); }

void TForm1::paintPlayView() { PaintBox2->repaint(); }

void TForm1::PaintBox1Paint(QPainter& canvas) {
    if (Image1.devicePixelRatio() != PaintBox1->devicePixelRatioF()) prepareBallPictures();  // another screen
    const int W = PaintBox1->width(), H = PaintBox1->height();
    const QImage* pictures[] = {&Image1, &Image2, &Image3, &Image4};
    drawBalls(canvas, W, H, ballOffset(W, H, state.recCount, state.recAtom), state.recAtom,
              [&](int32_t b) -> const QImage& { return *pictures[recordBall(b, state.recCount)]; });
}

void TForm1::PaintBox2Paint(QPainter& canvas) {
    if (Image1.devicePixelRatio() != PaintBox2->devicePixelRatioF()) prepareBallPictures();
    const int W = PaintBox2->width(), H = PaintBox2->height();
    const QImage* pictures[] = {&Image1, &Image2, &Image3, &Image4};
    drawBalls(canvas, W, H, ballOffset(W, H, state.playPos, state.playAtom), state.playAtom,
              [&](int32_t b) -> const QImage& { return *pictures[playBall(b, state.playPos, state.playLength)]; });
}

void TForm1::prepareBallPictures() {
    // The corners take the window's colour, on which the view holders sit.
    const QRgb face = palette().color(QPalette::Window).rgb();
    const qreal dpr = PaintBox1->devicePixelRatioF();
    const Ball balls[] = {GreyBall, BlueBall, RedBall, GreenBall};
    QImage* images[] = {&Image1, &Image2, &Image3, &Image4};
    for (int i = 0; i < 4; ++i) {
        // A screen of more pixels gets balls drawn for them, not 9 × 10 blown up.
        if (dpr > 1) {
            *images[i] = ballPicture(balls[i], dpr, face);
            continue;
        }
        if (images[i]->devicePixelRatio() != 1) *images[i] = ballPicture(balls[i]);
        for (auto [x, y] : kBallCorners) images[i]->setPixel(x, y, face);
    }
}

void TForm1::syncAtomChecks() {
    for (const auto* menu : {&Menu_kulka, &Menu_Prezentacja})
        for (int i = 0; i < 10; ++i) (*menu)[i]->setChecked(kScaleValues[i] == state.recAtom);
}

// Both scale menus set the same scale for both views.
void TForm1::setScaleFrom(const std::array<QAction*, 10>& items, QAction* Sender) {
    for (int i = 0; i < 10; ++i)
        if (Sender == items[i]) state.recAtom = state.playAtom = kScaleValues[i];
    syncAtomChecks();
    PaintBox1->update();
    PaintBox2->update();
}

void TForm1::Menu_kulka10Click(QAction* Sender) { setScaleFrom(Menu_kulka, Sender); }

void TForm1::Menu_Prezentacja5Click(QAction* Sender) { setScaleFrom(Menu_Prezentacja, Sender); }

void TForm1::PaintBox1MouseDown(Qt::MouseButton, int X, int Y) { PopupMenu1->popup(PaintBox1->mapToGlobal(QPoint(X, Y))); }

void TForm1::PaintBox2MouseDown(Qt::MouseButton, int X, int Y) { PopupMenu1->popup(PaintBox2->mapToGlobal(QPoint(X, Y))); }
