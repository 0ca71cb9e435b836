/*
 * Keeps one cursor state and maps it onto Qt's override cursor: the hourglass pushes a wait cursor
 * and the default pops it.
 */
#include "ui/Cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
TCursor current = crDefault;
}

void setScreenCursor(TCursor c) {
    // Ignoring repeats keeps at most one override pushed from here.
    if (c == current) return;
    if (c == crHourGlass)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
    current = c;
}

TCursor screenCursor() { return current; }

NormalCursorWhileShown::NormalCursorWhileShown() : suspended_(current == crHourGlass) {
    if (suspended_) setScreenCursor(crDefault);
}

NormalCursorWhileShown::~NormalCursorWhileShown() {
    if (suspended_) setScreenCursor(crHourGlass);
}
