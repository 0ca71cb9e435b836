#pragma once
// What the recording, sending and file logic show and enable. The main window
// implements it with its widgets, the command line with standard error.

#include <QString>

#include "midi/winmm.h"

// MessageBoxA's styles and answers, as the program uses them.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

enum class Run { Recording, Sending };

class Frontend {
public:
    // A run locks what it forbids (the other direction, the options), starts
    // its meter, and unlocks all again when it ends.
    virtual void runStarted(Run run) = 0;
    virtual void meterStarted(Run run) = 0;
    virtual void runEnded(Run run) = 0;
    virtual void setBusy(bool busy) = 0;  // the hourglass

    virtual void setStatusText(int panel, const QString& text) = 0;
    virtual void paintRecordView() = 0;
    virtual void paintPlayView() = 0;
    virtual int messageBox(const QString& text, unsigned type) = 0;

protected:
    ~Frontend() = default;
};

// What the logic gets from the engine that owns it: where the ports post their
// notifications, one pass of the loop that delivers them, and the face that
// shows what happens.
class Host {
public:
    virtual HWND notifyTarget() const = 0;
    virtual void pumpMessages() = 0;
    virtual Frontend& face() = 0;

protected:
    ~Host() = default;
};
