#pragma once
// Small stand-ins for the class library's components, under their names.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QStatusBar>
#include <QWidget>
#include <functional>

class QPainter;

// The colours of the recording (red) and sending (blue) headers.
inline const QColor kRedHeader{185, 40, 40};
inline const QColor kBlueHeader{70, 112, 153};

// A form font of 11 pixels; a family the system lacks falls back to the
// platform's UI font, so the text keeps its size and stays readable.
QFont formFont(const char* family, bool bold = false);
// A text colour designed for a light window, made light enough to read on a
// dark one.
QColor readableOn(QColor designed, QColor background);
// Gives a text the colour, as readable on the widget's own background.
void setTextColour(QWidget* w, QColor designed);
// What a screen reader says of a control: its name and what it shows or does.
void describe(QWidget* w, const QString& name, const QString& description = QString());

// A widget that paints its whole area itself (opaque) through a callback.
// Every mouse button opens its menu, so no context-menu event is made for it.
class TPaintBox : public QWidget {
public:
    explicit TPaintBox(QWidget* parent);
    std::function<void(QPainter&)> OnPaint;
    std::function<void(Qt::MouseButton, int X, int Y)> OnMouseDown;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
};

// A picture that can be clicked (press and release of the left button over it).
class TImage : public QLabel {
public:
    explicit TImage(QWidget* parent) : QLabel(parent) {}
    std::function<void()> OnClick;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool pressed_ = false;
};

// A status bar with two sunken panels: a fixed first one and one that reaches
// to the right end of the bar.
class TStatusBar : public QWidget {
public:
    TStatusBar(QWidget* parent, int firstWidth);
    QString panelText(int i) const { return texts_[i]; }
    void setPanelText(int i, const QString& text);
    QRect panelRect(int i) const;
    // Shown when the pointer rests on the panel.
    QString panelToolTip(int i) const { return toolTips_[i]; }
    void setPanelToolTip(int i, const QString& text) { toolTips_[i] = text; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    int firstWidth_;
    QString texts_[2];
    QString toolTips_[2];
};

// A white rectangle with a black one-pixel outline.
class TShape : public QWidget {
public:
    explicit TShape(QWidget* parent) : QWidget(parent) {}
    TShape(QWidget* parent, QRect bounds) : QWidget(parent) { setGeometry(bounds); }

protected:
    void paintEvent(QPaintEvent*) override;
};

// A coloured panel without bevel carrying a centred white caption.
class THeader : public QLabel {
public:
    THeader(QWidget* parent, const QString& caption, QColor colour, QRect bounds);
};
