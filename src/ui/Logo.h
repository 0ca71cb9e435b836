#pragma once
#include <QImage>
#include <QPixmap>
#include <QString>

// Ball picture 0 grey, 1 blue, 2 red, 3 green, 9 × 10 pixels, corners magenta.
QImage ballPicture(int which);
// The 32 × 32 logo; its silver background is transparent.
QPixmap logoPixmap();
QImage logoImage();  // with the silver background, as drawn
QString aboutText();
