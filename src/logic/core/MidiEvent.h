#pragma once
// A driver notification as it reaches a window's (or the command line's) event
// queue, and the set of objects that may still receive one.
#include <QEvent>

#include "midi/winmm.h"

class QObject;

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

// The handle ports are opened with, for a receiver of MidiEvents.
inline HWND handleOf(QObject* target) { return reinterpret_cast<HWND>(target); }

// A driver thread must never post to an object that is already gone: only
// registered objects receive notifications. Removing one also closes its ports
// and drops what is still queued for it.
void addNotificationTarget(QObject* target);
void removeNotificationTarget(QObject* target);
