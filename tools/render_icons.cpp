// Writes the desktop icon into an icon theme folder: the window's 32 × 32
// socket logo redrawn as shapes, so that it stays sharp at every size.
//   parvolin_icons <themedir> <name>
// gives <themedir>/scalable/apps/<name>.svg and <themedir>/<n>x<n>/apps/<name>.png.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <cstdio>

namespace {

// On the logo's 32 × 32 grid; a rim is drawn inside the shape's bounds.
struct Shape {
    bool round;
    QRectF bounds;
    QColor fill;
    QColor rim;
    double rimWidth;
};

// The socket seen from the front: a dark body, its light face, five pins on
// the upper arc, and the red and blue marks for the data going in and out.
const Shape kLogo[] = {
    {true, {3, 3, 26, 26}, QColor(20, 20, 20), QColor(70, 70, 70), 1},
    {true, {6, 6, 20, 20}, QColor(235, 235, 235), QColor(185, 185, 185), 0.5},
    {true, {8, 15, 3, 3}, QColor(30, 30, 30), {}, 0},
    {true, {10, 10, 3, 3}, QColor(30, 30, 30), {}, 0},
    {true, {14.5, 8, 3, 3}, QColor(30, 30, 30), {}, 0},
    {true, {19, 10, 3, 3}, QColor(30, 30, 30), {}, 0},
    {true, {21, 15, 3, 3}, QColor(30, 30, 30), {}, 0},
    {false, {12, 20, 3, 3}, QColor(185, 40, 40), {}, 0},
    {false, {17, 20, 3, 3}, QColor(70, 112, 153), {}, 0},
};
constexpr double kCorner = 0.6;
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Where the shape's outline runs, so that the rim stays inside its bounds.
QRectF insideRim(const Shape& sh) {
    const double h = sh.rimWidth / 2;
    return sh.bounds.adjusted(h, h, -h, -h);
}

QString num(double v) { return QString::number(v, 'g', 6); }

QByteArray svg() {
    QString s = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\">\n");
    for (const Shape& sh : kLogo) {
        const QRectF r = insideRim(sh);
        QString paint = QStringLiteral("fill=\"%1\"").arg(sh.fill.name());
        if (sh.rimWidth > 0)
            paint += QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\"").arg(sh.rim.name(), num(sh.rimWidth));
        if (sh.round) {
            s += QStringLiteral("  <circle cx=\"%1\" cy=\"%2\" r=\"%3\" %4/>\n")
                     .arg(num(r.center().x()), num(r.center().y()), num(r.width() / 2), paint);
        } else {
            s += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" %6/>\n")
                     .arg(num(r.x()), num(r.y()), num(r.width()), num(r.height()), num(kCorner), paint);
        }
    }
    s += QStringLiteral("</svg>\n");
    return s.toUtf8();
}

QImage png(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(size / 32.0, size / 32.0);
    for (const Shape& sh : kLogo) {
        const QRectF r = insideRim(sh);
        p.setPen(sh.rimWidth > 0 ? QPen(sh.rim, sh.rimWidth) : QPen(Qt::NoPen));
        p.setBrush(sh.fill);
        if (sh.round)
            p.drawEllipse(r);
        else
            p.drawRoundedRect(r, kCorner, kCorner);
    }
    p.end();
    return img;
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <themedir> <name>\n", argv[0]);
        return 2;
    }
    const QDir theme(QString::fromLocal8Bit(argv[1]));
    const QString name = QString::fromLocal8Bit(argv[2]);
    bool ok = theme.mkpath("scalable/apps") && write(theme.filePath("scalable/apps/" + name + ".svg"), svg());
    for (int size : kSizes) {
        const QString dir = QStringLiteral("%1x%1/apps").arg(size);
        ok = ok && theme.mkpath(dir) && png(size).save(theme.filePath(dir + "/" + name + ".png"));
    }
    if (!ok) std::fprintf(stderr, "cannot write the icons into %s\n", argv[1]);
    return ok ? 0 : 1;
}
