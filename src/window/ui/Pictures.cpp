#include <QBitmap>
#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

#include "Version.h"
#include "ui/Logo.h"
#include "ui/Words.h"

namespace {

const char* const kBallRows[10] = {
    "MMWWWWMMM", "MWAAAAOMM", "WAAWAAAOM", "WBBBBBBOS", "WCCCCCCOS",
    "WDDDDDDOS", "WEEEEEEOS", "MOFFFFOSS", "MMOOOOSSM", "MMMSSSSMM",
};

// Body colours A … F of grey, blue, red and green.
const QRgb kBodies[4][6] = {
    {0x5F5F5F, 0x808080, 0x868686, 0x969696, 0xB2B2B2, 0xC0C0C0},
    {0x000099, 0x000099, 0x0000CC, 0x3333FF, 0x0066FF, 0x3399FF},
    {0x330000, 0x800000, 0x800000, 0x800000, 0xCC0033, 0xFF0000},
    {0x007C00, 0x007C00, 0x009B00, 0x00BA00, 0x00D900, 0x00F000},
};

const QRgb kSilver = qRgb(192, 192, 192);

}  // namespace

QImage ballPicture(Ball which) {
    QImage img(9, 10, QImage::Format_RGB32);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 9; ++x) {
            QRgb c = 0;
            switch (kBallRows[y][x]) {
                case 'M': c = 0xFF00FF; break;
                case 'W': c = 0xFFFFFF; break;
                case 'O': c = 0x868686; break;
                case 'S': c = 0x5F5F5F; break;
                default: c = kBodies[which][kBallRows[y][x] - 'A']; break;
            }
            img.setPixel(x, y, 0xFF000000 | c);
        }
    }
    if (which == GreyBall) {
        img.setPixel(8, 5, 0xFF4D4D4D);
        img.setPixel(4, 9, 0xFF4D4D4D);
    }
    return img;
}

QImage ballPicture(Ball which, qreal dpr, QRgb face) {
    QImage img(qCeil(kCellW * dpr), qCeil(kCellH * dpr), QImage::Format_RGB32);
    img.setDevicePixelRatio(dpr);
    img.fill(face);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The body's colours A … F from top to bottom, the light rim at the upper
    // left and the shade at the lower right, as the 9 × 10 picture has them.
    const QRectF body(0.45, 0.45, 8.1, 8.6);
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    for (int i = 0; i < 6; ++i) fill.setColorAt(0.15 + i * 0.14, QColor::fromRgb(kBodies[which][i]));
    QLinearGradient rim(body.topLeft(), body.bottomRight());
    rim.setColorAt(0.0, Qt::white);
    rim.setColorAt(0.45, Qt::white);
    rim.setColorAt(0.7, QColor::fromRgb(0x868686));
    rim.setColorAt(1.0, QColor::fromRgb(0x5F5F5F));
    p.setPen(QPen(QBrush(rim), 0.9));
    p.setBrush(fill);
    p.drawEllipse(body);
    return img;
}

QImage logoImage() {
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(kSilver);
    QPainter p(&img);
    // Hard edges only: an antialiased rim would blend into the silver that the
    // mask removes and leave a grey fringe.
    p.setRenderHint(QPainter::Antialiasing, false);
    // A MIDI socket seen from the front, with a red and a blue pin: the data
    // the program takes in and sends out.
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(20, 20, 20));
    p.drawEllipse(3, 3, 25, 25);
    p.setBrush(QColor(235, 235, 235));
    p.drawEllipse(6, 6, 19, 19);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    const QPoint pins[5] = {{9, 16}, {11, 11}, {15, 9}, {20, 11}, {22, 16}};
    for (QPoint pin : pins) p.drawRect(pin.x() - 1, pin.y() - 1, 3, 3);
    p.setBrush(QColor(185, 40, 40));
    p.drawRect(12, 20, 3, 3);
    p.setBrush(QColor(70, 112, 153));
    p.drawRect(17, 20, 3, 3);
    p.end();
    return img;
}

QPixmap logoPixmap() {
    QImage img = logoImage();
    QPixmap pm = QPixmap::fromImage(img);
    pm.setMask(QBitmap::fromImage(img.createMaskFromColor(kSilver, Qt::MaskInColor)));
    return pm;
}

QPixmap socketPixmap(QColor colour) {
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The socket's body in the colour, with a darker rim.
    p.setPen(QPen(colour.darker(170), 1));
    p.setBrush(colour);
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    // Five pins on the upper half circle and the key notch below.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    const QPoint pins[5] = {{2, 7}, {3, 3}, {7, 2}, {11, 3}, {12, 7}};
    for (QPoint pin : pins) p.drawRect(pin.x(), pin.y(), 2, 2);
    p.drawRect(7, 12, 2, 2);
    p.end();
    return QPixmap::fromImage(img);
}

QString aboutText() {
    return Words::tr(
               "Parvolin %1\n\n"
               "Rejestracja i wysyłanie\n"
               "komunikatów MIDI\n"
               "System Exclusive.\n\n"
               "Zapis do plików .syx\n"
               "i Standard MIDI File (.mid).")
        .arg(PARVOLIN_VERSION);
}
