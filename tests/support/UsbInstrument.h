#pragma once
// The USB-MIDI instrument of tests/support/instrument as a process steered
// through its standard input; it runs inside the machine of scripts/vm.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace alsatest {

// Its counts: bytes over USB, through its wire, lost in its buffer, sent to
// the host; seconds from the first byte in to the last through its wire, and
// from the first byte out to the last.
struct UsbCounts {
    long received = -1, taken = -1, dropped = -1, sent = -1;
    double inSeconds = 0, outSeconds = 0;
};

class UsbInstrument {
public:
    // `program` the instrument, `lister` our program, whose list shows its port.
    UsbInstrument(const QString& program, const QString& lister, const QStringList& args);
    ~UsbInstrument();
    static QString saved();  // what its wire took, written when it quits
    static const char* portName() { return "Test Synth:Test Synth MIDI 1"; }

    // Waits until the host configured it and the sequencer lists its port.
    bool ready();
    UsbCounts report();
    UsbCounts quit();
    bool unplug();
    bool plug();
    bool tell(const char* line);
    bool portListed(bool wanted);

private:
    bool waitFor(const char* word);
    QProcess p_;
    QString lister_;
    QString lastLine_;
};

}  // namespace alsatest
