#pragma once
// JACK MIDI ports (also PipeWire's JACK). Our client "Parvolin" connects to a
// running server at the first listing (never starting one) and stays until the
// program ends; without a server there are simply no JACK devices.

#include <memory>
#include <mutex>

#include "midi/Driver.h"

namespace midi {

class JackDriver final : public Driver {
public:
    static JackDriver& instance();
    ~JackDriver() override;

    const char* name() const override { return "JACK"; }
    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    MMRESULT openInput(size_t index, InputSink& sink, std::unique_ptr<InputPort>& port) override;
    MMRESULT openOutput(size_t index, OutputSink& sink, std::unique_ptr<OutputPort>& port) override;

    // Leaves the server (all ports must be closed); the next listing connects again.
    void disconnect();

    struct Client;

private:
    JackDriver() = default;
    Client* client();  // nullptr when no server can be reached
    std::mutex mu_;
    std::unique_ptr<Client> client_;
};

}  // namespace midi
