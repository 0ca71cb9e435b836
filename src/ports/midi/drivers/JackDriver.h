#pragma once
// JACK MIDI ports (also PipeWire's JACK). Our client "Parvolin" connects to a
// running server at the first listing or open (never starting one). A server
// that goes away or stops answering ends the open ports as a vanished device;
// the next listing or open connects again.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/Driver.h"

namespace midi {

class ServerCalls;

class JackDriver final : public Driver {
public:
    static JackDriver& instance();
    ~JackDriver() override;

    const char* name() const override { return "JACK"; }
    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    MMRESULT openInput(size_t index, InputSink& sink, std::unique_ptr<InputPort>& port) override;
    MMRESULT openOutput(size_t index, OutputSink& sink, std::unique_ptr<OutputPort>& port) override;
    std::string outputIdentity(size_t index) override;

    // Leaves the server (all ports must be closed); the next listing connects again.
    void disconnect();

    struct Client;

private:
    JackDriver();
    std::shared_ptr<Client> client();  // nullptr when no server answers
    std::vector<std::string> names(bool inputs);
    MMRESULT open(bool output, size_t index, InputSink* in, OutputSink* out, std::unique_ptr<InputPort>* inPort,
                  std::unique_ptr<OutputPort>* outPort);
    std::shared_ptr<ServerCalls> calls_;
    std::mutex mu_;
    std::shared_ptr<Client> client_;
    // Full names of the peers' ports of the latest lists; they outlive a client,
    // so that a port opens again on a server that came back.
    std::vector<std::string> ins_, outs_;
};

}  // namespace midi
