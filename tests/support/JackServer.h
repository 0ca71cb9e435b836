#pragma once
// A JACK server of the test's own, under a private name or folder that this
// process uses as its default server: jackd with the dummy backend and no
// real-time, or, when PARVOLIN_TEST_SERVER=pipewire, a headless PipeWire with
// WirePlumber on a session bus of its own (the process then runs under
// pw-jack, with PipeWire's libjack). It dies with the process that started it,
// so no server outlives a crashed test.

#include <string>
#include <sys/types.h>

namespace jacktest {

class JackServer {
public:
    enum class Kind { Jackd, PipeWire };
    static constexpr int kRate = 48000;
    // jackd's period; PipeWire keeps its own default (1024 frames).
    static constexpr int kPeriod = 256;

    JackServer() = default;
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;
    ~JackServer() { stop(); }

    // The kind that PARVOLIN_TEST_SERVER chooses; jackd when it is unset.
    static Kind kind();
    static const char* kindName() { return kind() == Kind::PipeWire ? "PipeWire" : "jackd"; }

    // Starts the server and waits until a client of it runs cycles. On failure
    // error() holds the reason and what the server printed.
    bool start();
    void stop();
    // jackd's mode for the next start: synchronous with a long client timeout
    // (the default), or jackd's own default, asynchronous, where a late client
    // is skipped. PipeWire has one mode.
    void setSynchronous(bool on) { synchronous_ = on; }
    // Freezes the server as SIGSTOP does, and lets it go on.
    void pause();
    void resume();
    bool running() const { return pid_ > 0; }
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

private:
    bool takeSlot();
    bool startJackd();
    bool startPipeWire();
    bool waitReady();
    std::string readLog() const;
    pid_t pid_ = -1;
    bool group_ = false;  // pid_ leads a process group of its own
    bool synchronous_ = true;
    std::string name_;
    int slotFd_ = -1;  // the lock of the jackd name slot held
    std::string folder_;  // PipeWire's runtime folder
    std::string log_;
    std::string error_;
};

// Points this process's JACK clients at a server nobody runs.
void useAbsentServer();

}  // namespace jacktest
