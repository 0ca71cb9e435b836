#pragma once
// The program's pictures, drawn in code: the four balls, the logo, the port sockets.
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>

#include "ui/BallGrid.h"

// A 9 × 10 ball picture; its corners are magenta until the window paints them.
QImage ballPicture(Ball which);
// The same ball drawn smooth for a screen of `dpr` device pixels a pixel, on
// the window's colour `face`; it covers its cell, rounded up to whole pixels.
QImage ballPicture(Ball which, qreal dpr, QRgb face);
// The 32 × 32 logo; its silver background is transparent.
QPixmap logoPixmap();
QImage logoImage();  // with the silver background, as drawn
// A 16 × 16 five-pin MIDI socket on a transparent background.
QPixmap socketPixmap(QColor colour);
QString aboutText();
