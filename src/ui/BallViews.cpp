// The two ball views: one 9 × 10 picture per cell, red/grey for the recording,
// green/blue/grey for the sending run, scrolling by four rows.

#include <QAction>
#include <QMenu>
#include <QPainter>

#include "ui/BallGrid.h"
#include "ui/Unit1.h"
#include "ui/Widgets.h"

void TForm1::paintRecordView() { PaintBox1->repaint(); }

void TForm1::paintPlayView() { PaintBox2->repaint(); }

void TForm1::PaintBox1Paint(QPainter& canvas) {
    const int W = PaintBox1->width(), H = PaintBox1->height();
    // Cell k shows the byte at offset + k·recAtom, and the offset scrolls so the newest bytes stay
    // in view.
    const int32_t offset = ballOffset(W, H, recCount, recAtom);
    int32_t k = 0;
    // k counts across each row and then down. A partial cell at the right or bottom edge is still
    // drawn and numbered.
    for (int y = 0; y < H; y += kCellH) {
        for (int x = 0; x < W; x += kCellW, ++k) {
            const int32_t b = offset + k * recAtom;
            // Red (Image3) marks recorded bytes, and grey (Image1) marks bytes beyond recCount.
            canvas.drawImage(x, y, b < recCount ? *Image3 : *Image1);
        }
    }
}

void TForm1::PaintBox2Paint(QPainter& canvas) {
    const int W = PaintBox2->width(), H = PaintBox2->height();
    // The send view scrolls by playPos, so it follows the bytes already sent.
    const int32_t offset = ballOffset(W, H, playPos, playAtom);
    int32_t k = 0;
    for (int y = 0; y < H; y += kCellH) {
        for (int x = 0; x < W; x += kCellW, ++k) {
            const int32_t b = offset + k * playAtom;
            // Grey marks bytes past the end, green marks sent bytes, and blue marks bytes still to
            // send.
            const QImage* pic = b >= playLength ? Image1 : b < playPos ? Image4 : Image2;
            canvas.drawImage(x, y, *pic);
        }
    }
}

void TForm1::prepareBallPictures() {
    const QRgb face = palette().color(QPalette::Window).rgb();
    // The corner pixels take the window colour, so the picture corners match the background.
    for (QImage* img : {Image1, Image2, Image3, Image4})
        for (auto [x, y] : kBallCorners) img->setPixel(x, y, face);
}

void TForm1::syncAtomChecks() {
    for (QAction* a : Menu_kulka) a->setChecked(false);
    // Both menus are checked from recAtom, because both click handlers set recAtom and playAtom
    // together.
    for (int i = 0; i < 10; ++i)
        if (kScaleValues[i] == recAtom) Menu_kulka[i]->setChecked(true);
    for (QAction* a : Menu_Prezentacja) a->setChecked(false);
    for (int i = 0; i < 10; ++i)
        if (kScaleValues[i] == recAtom) Menu_Prezentacja[i]->setChecked(true);
}

void TForm1::Menu_kulka10Click(QAction* Sender) {
    for (int i = 0; i < 10; ++i)
        if (Sender == Menu_kulka[i]) recAtom = playAtom = kScaleValues[i];
    syncAtomChecks();
    PaintBox1->update();
    PaintBox2->update();
}

void TForm1::Menu_Prezentacja5Click(QAction* Sender) {
    for (int i = 0; i < 10; ++i)
        if (Sender == Menu_Prezentacja[i]) recAtom = playAtom = kScaleValues[i];
    syncAtomChecks();
    PaintBox1->update();
    PaintBox2->update();
}

void TForm1::PaintBoxMouseDown(TPaintBox* Sender, QPoint at) {
    PopupMenu1->popup(Sender->mapToGlobal(at));
}
