/*
 * Builds the program state and reads the settings into it, then takes each port notification,
 * which arrives as a Qt event, to the recorder, sender or identity scan it concerns.
 */
#include "engine/Engine.h"

#include <QCoreApplication>

#include "core/MidiEvent.h"
#include "core/PortChoice.h"
#include "core/SettingsFields.h"
#include "core/SettingsStore.h"

// Defaults come first so that loading replaces only the values stored and accepted; the devices
// are listed before loading because the stored port numbers are checked against numMidiIn and
// numMidiOut.
Engine::Engine() : state_(std::make_unique<ProgramState>()) {
    settings::applyDefaults(*state_);
    listDevices();
    loadSettings();
    addNotificationTarget(this);
}

// Removing the target closes what is still open and drops what is queued for it.
Engine::~Engine() { removeNotificationTarget(this); }

HWND Engine::notifyTarget() const { return handleOf(const_cast<Engine*>(this)); }

void Engine::dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
    const auto in = reinterpret_cast<HMIDIIN>(wParam);
    switch (msg) {
        case MM_MIM_OPEN: recorder_.onOpened(); break;
        // The same received buffer goes to both the recorder and the identity scan, each given the
        // input handle it came from.
        case MM_MIM_LONGDATA:
            recorder_.onData(in, reinterpret_cast<MIDIHDR*>(lParam));
            identify_.onData(in, reinterpret_cast<MIDIHDR*>(lParam));
            break;
        case MM_MIM_CLOSE: recorder_.onClosed(in); break;
        case MM_MOM_DONE:
            sender_.onDone();
            identify_.onDone(reinterpret_cast<HMIDIOUT>(wParam));
            break;
        default: break;
    }
}

void Engine::pumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool Engine::event(QEvent* e) {
    // Any event other than a MIDI notification goes on to QObject's own handling.
    if (e->type() != MidiEvent::eventType()) return QObject::event(e);
    const auto* m = static_cast<MidiEvent*>(e);
    dispatch(m->msg, m->wParam, m->lParam);
    return true;
}

void Engine::listDevices() { listMidiDevices(*state_); }

bool Engine::loadSettings() { return settings::load(*state_); }

bool Engine::saveSettings() const { return settings::save(*state_); }
