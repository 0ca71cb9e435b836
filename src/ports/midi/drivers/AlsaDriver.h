#pragma once
// MIDI ports of the ALSA sequencer. Our client "Parvolin" is opened at the first
// listing and kept for the program's life; a machine without a sequencer simply
// offers no ALSA devices.

#include <memory>
#include <mutex>

#include "midi/Driver.h"

namespace midi {

class AlsaDriver final : public Driver {
public:
    static AlsaDriver& instance();
    ~AlsaDriver() override;

    const char* name() const override { return "ALSA"; }
    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    MMRESULT openInput(size_t index, InputSink& sink, std::unique_ptr<InputPort>& port) override;
    MMRESULT openOutput(size_t index, OutputSink& sink, std::unique_ptr<OutputPort>& port) override;
    std::string outputIdentity(size_t index) override;

    // Test seam: while held, nothing is read from the sequencer, as if the
    // program were too busy to keep up.
    void holdReading(bool hold);

    struct Client;
    struct Watch;

private:
    AlsaDriver() = default;
    Client* client();  // nullptr when there is no sequencer
    MMRESULT noClient();
    std::mutex openMu_;
    std::unique_ptr<Client> client_;
    std::string failure_;  // why the sequencer could not be opened
};

}  // namespace midi
