#pragma once
// Small stand-ins for the class library's components, under their names.

#include <QLabel>
#include <QStatusBar>
#include <QWidget>
#include <functional>

class QPainter;

// A widget that paints its whole area itself (opaque) through a callback.
class TPaintBox : public QWidget {
public:
    explicit TPaintBox(QWidget* parent);
    std::function<void(QPainter&)> OnPaint;
    std::function<void(Qt::MouseButton, QPoint)> OnMouseDown;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
};

// A picture that can be clicked.
class TImage : public QLabel {
public:
    explicit TImage(QWidget* parent) : QLabel(parent) {}
    std::function<void()> OnClick;

protected:
    void mousePressEvent(QMouseEvent* e) override;
};

// A status bar with two panels: a fixed first one and one that takes the rest.
class TStatusBar : public QStatusBar {
public:
    TStatusBar(QWidget* parent, int firstWidth);
    QString panelText(int i) const;
    void setPanelText(int i, const QString& text);

private:
    QLabel* panels_[2];
};

// A white rectangle with a black one-pixel outline.
class TShape : public QWidget {
public:
    explicit TShape(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override;
};
