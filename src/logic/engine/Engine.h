#pragma once
// The working part of the program under either face: it owns the program
// state (allocated once, with the logic's own fixed rooms), the recorder, the
// sender, the file logic, a request run (also verified) and an identity scan, reads and stores the settings,
// and receives the ports' notifications and hands each to the object it
// concerns. The window or the command line attaches itself as the face that
// shows what happens.

#include <QObject>
#include <memory>

#include "core/Frontend.h"
#include "core/ProgramState.h"
#include "files/Files.h"
#include "recording/Identify.h"
#include "recording/Recorder.h"
#include "recording/Request.h"
#include "recording/Verify.h"
#include "sending/Sender.h"

class Engine final : public QObject, private Host {
public:
    // Defaults, the device lists and the stored settings.
    Engine();
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The face must be attached before anything runs, and outlive the runs.
    void attach(Frontend& face) { face_ = &face; }

    ProgramState& state() { return *state_; }
    const ProgramState& state() const { return *state_; }
    Recorder& recorder() { return recorder_; }
    Sender& sender() { return sender_; }
    Files& files() { return files_; }
    RequestRun& request() { return request_; }
    IdentityScan& identify() { return identify_; }
    VerifiedRequest& verified() { return verified_; }

    // The handle the ports post their notifications to, and the delivery of one.
    HWND notifyTarget() const override;
    void dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
    void pumpMessages() override;

    void listDevices();
    // true when a folder was read into LastDir.
    bool loadSettings();
    bool saveSettings() const;  // false when the store could not be written

protected:
    bool event(QEvent* e) override;

private:
    Frontend& face() override { return *face_; }

    std::unique_ptr<ProgramState> state_;
    Frontend* face_ = nullptr;
    Recorder recorder_{*state_, *this};
    Sender sender_{*state_, *this};
    Files files_{*state_, *this};
    RequestRun request_{*state_, *this, recorder_, sender_};
    IdentityScan identify_{*state_, *this};
    VerifiedRequest verified_{*state_, recorder_, request_};
};
