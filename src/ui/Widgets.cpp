/*
 * Small widgets that pass painting and mouse presses to optional callbacks, a two-panel status
 * bar, and a white box with a black outline.
 */
#include "ui/Widgets.h"

#include <QMouseEvent>
#include <QPainter>

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
    // Qt clears no background first, so OnPaint must cover the whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (OnPaint) OnPaint(p);
}

void TPaintBox::mousePressEvent(QMouseEvent* e) {
    if (OnMouseDown) OnMouseDown(e->button(), e->position().toPoint());
}

void TImage::mousePressEvent(QMouseEvent* e) {
    // Only a left press triggers a click, and only when OnClick is set.
    if (e->button() == Qt::LeftButton && OnClick) OnClick();
}

TStatusBar::TStatusBar(QWidget* parent, int firstWidth) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setFrameShape(QFrame::Panel);
        panels_[i]->setFrameShadow(QFrame::Sunken);
    }
    panels_[0]->setFixedWidth(firstWidth);
    addWidget(panels_[0]);
    addWidget(panels_[1], 1);
}

// i must be 0 or 1.
QString TStatusBar::panelText(int i) const { return panels_[i]->text(); }

void TStatusBar::setPanelText(int i, const QString& text) { panels_[i]->setText(text); }

void TShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    // The rectangle is shrunk by one pixel so the outline lands inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
