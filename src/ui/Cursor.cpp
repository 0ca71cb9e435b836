/*
 * Tracks the current cursor, so Qt's override cursor is pushed once for the hourglass and restored
 * once for default.
 */
#include "ui/Cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
TCursor current = crDefault;
}

void setScreenCursor(TCursor c) {
    if (c == current) return;
    if (c == crHourGlass)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
    current = c;
}

TCursor screenCursor() { return current; }
