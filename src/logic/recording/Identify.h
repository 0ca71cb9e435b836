#pragma once
// Who is there: the Universal Identity Request goes to each chosen MIDI OUT in
// turn while every MIDI IN listens, and each reply is put down to the output
// whose request it followed, whatever input it came on and whatever device ID
// it carries.

#include <QTimer>
#include <array>
#include <cstdint>
#include <vector>

#include "core/Frontend.h"
#include "core/ProgramState.h"
#include "recording/Identity.h"

struct IdentityFound {
    int32_t output = 0;  // device numbers, from 1 as the settings hold them
    int32_t input = 0;
    IdentityReply reply;
};

class IdentityScan {
public:
    explicit IdentityScan(ProgramState& state, Host& host);
    IdentityScan(const IdentityScan&) = delete;
    IdentityScan& operator=(const IdentityScan&) = delete;
    ~IdentityScan();

    // Asks each of `outputs` (device numbers from 1; empty: every MIDI OUT),
    // waiting after each request until `quietMs` pass with no reply. False when
    // a recording or sending runs, or no MIDI IN could listen.
    bool start(std::vector<int32_t> outputs, int32_t quietMs);
    bool active() const { return active_; }
    // Moves the scan on; runs on a timer of its own and may be called at any time.
    void poll();
    void stop();
    // A buffer of an input the scan listens on came back; others are not ours.
    void onData(HMIDIIN from, MIDIHDR* hdr);
    // The request went out of `from`.
    void onDone(HMIDIOUT from);

    // Of the latest scan: each reply in the order it came, and the ports that
    // did not open (device numbers from 1).
    std::vector<IdentityFound> found;
    std::vector<int32_t> inputsNotOpened, outputsNotOpened;
    // Outputs that refused the request.
    std::vector<int32_t> outputsRefused;

private:
    static constexpr int kHeaders = 4;
    static constexpr int kHeaderBytes = 256;
    static constexpr int kMessageRoom = 256;  // longer messages are no identity reply
    struct Listener {
        HMIDIIN port = nullptr;
        int32_t device = 0;
        std::array<MIDIHDR, kHeaders> headers{};
        std::array<std::array<char, kHeaderBytes>, kHeaders> buffers{};
        std::array<uint8_t, kMessageRoom> message{};
        int32_t length = -1;  // of the message under way, -1 outside one
    };
    void take(Listener& l, const uint8_t* data, int32_t n);
    bool ask(int32_t output);
    void closeOutput();
    void closeInputs();

    ProgramState& s_;
    Host& h_;
    QTimer timer_;
    std::array<Listener, kDeviceSlots> listeners_{};
    int32_t listening_ = 0;
    std::vector<int32_t> outputs_;
    size_t next_ = 0;
    int32_t asking_ = 0;  // the output whose request the replies follow
    HMIDIOUT out_ = nullptr;
    MIDIHDR outHeader_{};
    std::array<char, kIdentityRequest.size()> request_{};
    int32_t quietMs_ = 0;
    DWORD since_ = 0;  // the request went out, or the latest reply came
    bool done_ = false;  // told by the port
    bool sent_ = false;
    bool active_ = false;
};
