#pragma once
// The screen cursor is set, not stacked: whatever path ends an operation,
// setting crDefault leaves Qt's override stack empty.
enum TCursor { crDefault, crHourGlass };
void setScreenCursor(TCursor c);
TCursor screenCursor();

// A message box waits for the user, so it shows the normal cursor even inside
// an operation that set the hourglass; the hourglass comes back when the box
// closes, and the operation goes on as before.
class NormalCursorWhileShown {
public:
    NormalCursorWhileShown();
    ~NormalCursorWhileShown();
    NormalCursorWhileShown(const NormalCursorWhileShown&) = delete;
    NormalCursorWhileShown& operator=(const NormalCursorWhileShown&) = delete;

private:
    bool suspended_;
};
