#pragma once
// The screen cursor is set, not stacked: whatever path ends an operation,
// setting crDefault leaves Qt's override stack empty.
enum TCursor { crDefault, crHourGlass };
void setScreenCursor(TCursor c);
TCursor screenCursor();
