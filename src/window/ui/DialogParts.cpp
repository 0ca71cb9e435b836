/*
 * Builds the parts of the settings dialogs: window setup, centring, labels, and sliders bound to a
 * ProgramState field through its scale in the settings table. Slider values are scale positions,
 * and showSetting and takeSetting convert between positions and field values. Every track bar
 * shares one proxy style. That style sets the handle and ticks 13 pixels in from each end and
 * draws a thin sunken channel. Scale labels are placed from the handle rectangle the style reports
 * for each position.
 */
#include "ui/DialogParts.h"

#include <QApplication>
#include <algorithm>
#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <qdrawutil.h>

#include "core/SettingsFields.h"
#include "ui/Widgets.h"
#include "ui/Words.h"

namespace {

// The track bar of the forms: a plain sunken channel (styles that fill the
// groove up to the handle would look like a selection range) set in from
// both ends, where the labels beside and under the bar have room.
class TrackBarStyle : public QProxyStyle {
public:
    // Pixels kept free at each end of the bar.
    static constexpr int kInset = 13;
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                         const QWidget* w) const override {
        const auto* s = qstyleoption_cast<const QStyleOptionSlider*>(opt);
        // While drawing, the painter is already translated and the rectangle already shrunk.
        // Insetting again here would move the handle twice.
        if (cc != CC_Slider || !s || drawing_) return QProxyStyle::subControlRect(cc, opt, sc, w);
        QStyleOptionSlider o(*s);
        // Outside drawing, hit tests and handle positions get the same 13-pixel inset.
        o.rect = s->rect.adjusted(kInset, 0, -kInset, 0);
        return QProxyStyle::subControlRect(cc, &o, sc, w);
    }

    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                            const QWidget* w) const override {
        const auto* s = qstyleoption_cast<const QStyleOptionSlider*>(opt);
        if (cc != CC_Slider || !s) return QProxyStyle::drawComplexControl(cc, opt, p, w);
        // The base style draws the ticks from x = 0 of its rectangle, so the
        // inset is a translation here, not a moved rectangle.
        QStyleOptionSlider o(*s);
        // For example, a 200-pixel bar becomes a 174-pixel rectangle at x = 0, shifted right by
        // the bar's x plus 13.
        o.rect = QRect(0, s->rect.y(), s->rect.width() - 2 * kInset, s->rect.height());
        p->save();
        p->translate(s->rect.x() + kInset, 0);
        drawing_ = true;
        if (o.subControls & SC_SliderGroove) {
            const QRect g = QProxyStyle::subControlRect(cc, &o, SC_SliderGroove, w);
            // The channel is 4 pixels high and centred on the groove.
            const QRect channel(g.left(), g.center().y() - 2, g.width(), 4);
            const QBrush fill = o.palette.brush(QPalette::Base);
            qDrawShadePanel(p, channel, o.palette, true, 1, &fill);
            // The groove is cleared so the base style draws only the ticks and the handle.
            o.subControls &= ~SC_SliderGroove;
        }
        QProxyStyle::drawComplexControl(cc, &o, p, w);
        drawing_ = false;
        p->restore();
    }

private:
    mutable bool drawing_ = false;
};

QStyle* trackBarStyle() {
    // One style serves every track bar. It is parented to qApp, and the QPointer lets it be made
    // again if it was destroyed.
    static QPointer<TrackBarStyle> style;
    if (!style) {
        // It is based on a fresh instance of the application's current style, looked up by name.
        style = new TrackBarStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

void setUpSettingsDialog(QDialog* d, const QString& caption, int clientW, int clientH) {
    // No maximise button is asked for, and the size is fixed below.
    d->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    d->setWindowTitle(caption);
    d->setFont(formFont("MS Sans Serif"));
    d->setFixedSize(clientW, clientH);
}

void centreOnOwner(QDialog* d) {
    QWidget* main = d->parentWidget();
    // A dialog without a parent keeps its position.
    if (!main) return;
    const QRect m = main->frameGeometry();
    const QSize outer = d->frameGeometry().size();
    // Frame geometry includes the title bar. For example, an 800-wide owner at x = 100 and a
    // 300-wide dialog give x = 350.
    d->move(m.x() + (m.width() - outer.width()) / 2, m.y() + (m.height() - outer.height()) / 2);
}

QSlider* makeTrackBar(QWidget* parent, QRect bounds, int32_t ProgramState::*field) {
    // The field must have a scale in the settings table, because the scale is dereferenced.
    const settings::TrackScale& scale = *settings::settingOf(field).scale;
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setGeometry(bounds);
    // The range is scale positions, not setting values.
    s->setRange(scale.first, scale.last);
    s->setTickInterval(1);
    s->setTickPosition(QSlider::TicksBelow);
    s->setFocusPolicy(Qt::StrongFocus);
    s->setStyle(trackBarStyle());
    return s;
}

QLabel* makeLabel(QWidget* parent, const QString& text, int x, int y, int width) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->adjustSize();
    if (width >= 0) {
        // A wider fallback font keeps the text centred where it was meant to be.
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        const int w = std::max(width, l->width());
        // For example, a requested width of 100 and a label 120 wide move it 10 pixels left, but
        // never past x = 0.
        x = std::max(0, x - (w - width) / 2);
        l->resize(w, l->height());
    }
    l->move(x, y);
    return l;
}

namespace {

// Centre of the track bar's handle at a position, in the bar's coordinates:
// where the style draws that position's tick.
int tickX(QSlider* bar, int position) {
    // The option is built like the slider's own, but at the given position. The style's
    // subControlRect then applies the same inset as the real handle.
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.tickPosition = bar->tickPosition();
    opt.tickInterval = bar->tickInterval();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.sliderPosition = position;
    opt.sliderValue = position;
    opt.subControls = QStyle::SC_SliderHandle;
    const QRect handle = bar->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, bar);
    return handle.left() + handle.width() / 2;
}

}  // namespace

void placeScaleLabels(QSlider* bar, int top, int32_t ProgramState::*field, int step, const char* unit) {
    QWidget* parent = bar->parentWidget();
    const settings::Setting& setting = settings::settingOf(field);
    const settings::TrackScale& scale = *setting.scale;
    for (int position = scale.first; position <= scale.last; ++position) {
        // The first position is always labelled, then every multiple of step. For example, first
        // 1, last 10 and step 4 label positions 1, 4 and 8.
        if (position != scale.first && position % step != 0) continue;
        const int32_t value = scale.at(position);
        QString text = QString::number(value);
        if (position == scale.last) text += QString::fromUtf8(unit);
        auto* l = new QLabel(text, parent);
        l->setTextFormat(Qt::PlainText);
        // The label whose value is the setting's initial value is set in bold.
        l->setFont(formFont("Tahoma", value == setting.initial));
        l->adjustSize();
        // The number stands under the tick; a unit after it runs to the right.
        const int numberWidth = l->fontMetrics().horizontalAdvance(QString::number(value));
        const int x = bar->x() + tickX(bar, position) - numberWidth / 2;
        // A label is kept at least 2 pixels inside the parent's right edge.
        l->move(std::min(x, parent->width() - l->width() - 2), top);
    }
}

void showSetting(QSlider* bar, ProgramState& s, int32_t ProgramState::*field, bool clampValue) {
    const settings::TrackScale& scale = *settings::settingOf(field).scale;
    // The field is clamped to the values at the two ends of the scale. It is then turned into a
    // position for the slider.
    if (clampValue) s.*field = clampSetting(s.*field, scale.at(scale.first), scale.at(scale.last));
    bar->setValue(scale.position(s.*field));
}

void takeSetting(const QSlider* bar, ProgramState& s, int32_t ProgramState::*field) {
    // The slider's position is turned back into a value through the scale.
    s.*field = settings::settingOf(field).scale->at(bar->value());
}
