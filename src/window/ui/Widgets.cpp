/*
 * Implements the small widgets and helpers the forms are built from: a form font, text colours
 * that stay readable on dark palettes, accessible names, a box and an image that pass painting,
 * presses and clicks to callbacks their owner sets, a two-panel status bar, an outlined white
 * shape and a coloured header. The callbacks are plain std::function members and do nothing while
 * unset. The status bar's panel rectangles come from one method, panelRect, which painting,
 * partial repaints and tool tips all share, so the three always agree on where each panel lies.
 */
#include "ui/Widgets.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <qdrawutil.h>

QFont formFont(const char* family, bool bold) {
    QFont f = QApplication::font();
    const QString name = QString::fromUtf8(family);
    if (QFontDatabase::hasFamily(name)) f.setFamily(name);
    // Pixels, not points, so the size is the same whatever the screen's point scaling.
    f.setPixelSize(11);
    f.setBold(bold);
    return f;
}

QColor readableOn(QColor designed, QColor background) {
    // A light background (lightness 128 or more) keeps the designed colour; on a dark one hue and
    // saturation stay and lightness is raised to at least 175, e.g. navy (0,0,128) with lightness
    // 64 becomes a light blue of lightness 175.
    if (background.lightness() >= 128) return designed;
    return QColor::fromHsl(designed.hslHue(), designed.hslSaturation(), std::max(designed.lightness(), 175));
}

void setTextColour(QWidget* w, QColor designed) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, readableOn(designed, p.color(QPalette::Window)));
    w->setPalette(p);
}

void describe(QWidget* w, const QString& name, const QString& description) {
    w->setAccessibleName(name);
    // An empty description leaves any earlier one in place.
    if (!description.isEmpty()) w->setAccessibleDescription(description);
}

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // A right press would otherwise also raise a context-menu event that
    // travels up to the main window.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void TPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // With no OnPaint set nothing is drawn, and because of the opaque attributes the area is not
    // cleared either.
    if (OnPaint) OnPaint(p);
}

void TPaintBox::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    // Position in the box's own coordinates, passed for every button.
    if (OnMouseDown) OnMouseDown(e->button(), at.x(), at.y());
}

void TImage::mousePressEvent(QMouseEvent* e) { pressed_ = e->button() == Qt::LeftButton; }

void TImage::mouseReleaseEvent(QMouseEvent* e) {
    // A click needs the left button both pressed and released over the image; pressed_ is cleared
    // at every release, so a stray release cannot fire a second click.
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    if (click && OnClick) OnClick();
}

TStatusBar::TStatusBar(QWidget* parent, int firstWidth) : QWidget(parent), firstWidth_(firstWidth) {}

void TStatusBar::setPanelText(int i, const QString& text) {
    // Unchanged text neither repaints nor changes the accessible description; i must be 0 or 1.
    if (texts_[i] == text) return;
    texts_[i] = text;
    // Both panels joined for a screen reader; an empty first panel leaves only the second's text,
    // as the outer trim removes the leading space.
    setAccessibleDescription((texts_[0].trimmed() + ' ' + texts_[1].trimmed()).trimmed());
    update(panelRect(i));
}

QRect TStatusBar::panelRect(int i) const {
    // Panels start 2 pixels below the top edge and are 2 pixels apart.
    if (i == 0) return QRect(0, 2, firstWidth_, height() - 2);
    // With firstWidth_ 100 in a bar 300 by 20, panel 0 is (0,2,100,18) and panel 1 is
    // (102,2,198,18), ending at the bar's right edge.
    return QRect(firstWidth_ + 2, 2, width() - firstWidth_ - 2, height() - 2);
}

void TStatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    for (int i = 0; i < 2; ++i) {
        const QRect r = panelRect(i);
        qDrawShadePanel(&p, r, palette(), true, 1);
        p.setPen(palette().color(QPalette::WindowText));
        // Clipped inside the one-pixel bevel so long text cannot draw over the frame; clipping is
        // switched off before the next panel.
        p.setClipRect(r.adjusted(1, 1, -1, -1));
        p.drawText(r.adjusted(3, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, texts_[i]);
        p.setClipping(false);
    }
}

bool TStatusBar::event(QEvent* e) {
    if (e->type() != QEvent::ToolTip) return QWidget::event(e);
    const QPoint at = static_cast<QHelpEvent*>(e)->pos();
    // Any point outside panel 0, including the gap and the top strip, counts as panel 1.
    const int i = panelRect(0).contains(at) ? 0 : 1;
    if (toolTips_[i].isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), toolTips_[i], this, panelRect(i));
    // The tool-tip event is handled here in both cases, so the widget's own tool tip is never
    // shown.
    return true;
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    // The rectangle is one pixel smaller so the one-pixel pen's right and bottom lines fall inside
    // the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

THeader::THeader(QWidget* parent, const QString& caption, QColor colour, QRect bounds) : QLabel(caption, parent) {
    setGeometry(bounds);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    // Needed for the Window colour below to be painted behind the caption.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);
    setFont(formFont("MS Sans Serif"));
}
