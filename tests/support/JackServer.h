#pragma once
// A JACK server of the test's own: jackd with the dummy backend, no real-time,
// under a private name that this process uses as its default server. It dies
// with the process that started it, so no server outlives a crashed test.

#include <string>
#include <sys/types.h>

namespace jacktest {

class JackServer {
public:
    static constexpr int kRate = 48000;
    static constexpr int kPeriod = 256;

    JackServer() = default;
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;
    ~JackServer() { stop(); }

    // Starts jackd and waits until a client can connect. On failure error() holds
    // the reason and what jackd printed.
    bool start();
    void stop();
    // Freezes the server as SIGSTOP does, and lets it go on.
    void pause();
    void resume();
    bool running() const { return pid_ > 0; }
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

private:
    std::string readLog() const;
    pid_t pid_ = -1;
    std::string name_;
    std::string log_;
    std::string error_;
};

// Points this process's JACK clients at a server name nobody uses.
void useAbsentServer();

}  // namespace jacktest
