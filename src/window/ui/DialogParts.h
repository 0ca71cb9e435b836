#pragma once
// Pieces shared by the two settings dialogs.
#include <QRect>
#include <QString>
#include <cstdint>

#include "core/ProgramState.h"

class QDialog;
class QLabel;
class QSlider;
class QWidget;

// A fixed-size dialog with system menu, minimise and close box, form colour and font.
void setUpSettingsDialog(QDialog* d, const QString& caption, int clientW, int clientH);

// Centres the dialog on the window that owns it, as each showing does.
void centreOnOwner(QDialog* d);

// The horizontal track bar of a numeric setting, over the positions of its
// scale in the settings table, with a tick at every position, ticks below.
// Qt's slider shows no selection range, so none needs to be switched off.
QSlider* makeTrackBar(QWidget* parent, QRect bounds, int32_t ProgramState::*field);

// A plain label at (x, y), sized to its text, or `width` wide and centred.
QLabel* makeLabel(QWidget* parent, const QString& text, int x, int y, int width = -1);

// Labels under the track bar of a numeric setting, from its scale in the
// settings table: the value at the first position and at every `step`-th, the
// last followed by `unit`, their numbers centred under the ticks, the default
// in bold.
void placeScaleLabels(QSlider* bar, int top, int32_t ProgramState::*field, int step, const char* unit = "");

// The track bar copies of a numeric setting, through its scale in the settings
// table. `clampValue` first moves the value itself onto the ends of the scale.
void showSetting(QSlider* bar, ProgramState& s, int32_t ProgramState::*field, bool clampValue);
void takeSetting(const QSlider* bar, ProgramState& s, int32_t ProgramState::*field);
