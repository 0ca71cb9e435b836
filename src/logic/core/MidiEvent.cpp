/*
 * Driver threads post notifications only to registered receivers; one mutex guards the set, and
 * removal erases a receiver before closing its ports and dropping its queued events.
 */
#include "core/MidiEvent.h"

#include <QCoreApplication>
#include <mutex>
#include <set>

#include "midi/PortLayer.h"

namespace {

std::mutex liveMu;
std::set<HWND> liveTargets;

void postToTarget(HWND h, UINT msg, WPARAM w, LPARAM l) {
    std::lock_guard lock(liveMu);
    // Held through the post, the lock keeps a removal from falling between check and post.
    if (!liveTargets.count(h)) return;
    QCoreApplication::postEvent(reinterpret_cast<QObject*>(h), new MidiEvent(msg, w, l));
}

}  // namespace

void addNotificationTarget(QObject* target) {
    {
        std::lock_guard lock(liveMu);
        liveTargets.insert(handleOf(target));
    }
    midi::setMessagePoster(postToTarget);
}

void removeNotificationTarget(QObject* target) {
    {
        std::lock_guard lock(liveMu);
        liveTargets.erase(handleOf(target));
    }
    midi::closePortsOf(handleOf(target));
    QCoreApplication::removePostedEvents(target);
}
