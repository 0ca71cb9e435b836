#pragma once
// A driver notification as it reaches the main window's event queue.
#include <QEvent>

#include "midi/winmm.h"

class MidiEvent : public QEvent {
public:
    MidiEvent(UINT m, WPARAM w, LPARAM l) : QEvent(eventType()), msg(m), wParam(w), lParam(l) {}
    static QEvent::Type eventType() {
        static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
