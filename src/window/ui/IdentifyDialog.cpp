/*
 * Runs the identity dialog: Search starts the engine's identity scan, and a 20 ms timer polls
 * until the scan is no longer active, then showFound fills the list and a status line. Closing the
 * dialog in any way goes through reject, which stops the scan and the timer, so no scan outlives
 * the dialog. identityText turns one reply with its pair of port names into a list entry.
 */
#include "ui/IdentifyDialog.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>

#include "engine/Engine.h"
#include "recording/SysExNames.h"
#include "ui/DialogParts.h"
#include "ui/Widgets.h"
#include "ui/Words.h"

IdentifyDialog* identifyDialog = nullptr;

namespace {
// An answer may take a few hundred milliseconds from an older instrument.
constexpr int kWaitMs = 500;

// Uppercase two-digit bytes joined by spaces, e.g. {0x41, 0x10} gives "41 10"; n of 0 gives an
// empty string.
QString hexBytes(const uint8_t* data, int n) {
    QStringList bytes;
    for (int i = 0; i < n; ++i) bytes << QString::asprintf("%02X", data[i]);
    return bytes.join(' ');
}

QString fullName(const std::string& name) { return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())); }
}  // namespace

// A maker ID is one byte or three, and the name lookup takes the matching count. A null name falls
// back to the unknown-maker text. The family and model are shown as two bytes each, the version as
// four and the device ID as one.
QString identityText(const IdentityReply& r, const QString& out, const QString& in) {
    const char* name = r.makerLength == 1 ? makerName(r.maker[0]) : makerName(r.maker[0], r.maker[1], r.maker[2]);
    const QString maker = hexBytes(r.maker.data(), r.makerLength);
    return Words::tr("%1 (%2), rodzina %3, model %4, wersja %5, ID urządzenia %6\nMIDI OUT: %7, MIDI IN: %8")
        .arg(name ? QString::fromUtf8(name) : Words::tr("nieznany producent"), maker,
             hexBytes(r.family.data(), 2), hexBytes(r.model.data(), 2), hexBytes(r.version.data(), 4),
             hexBytes(&r.device, 1), out, in);
}

IdentifyDialog::IdentifyDialog(Engine& engine, QWidget* owner) : QDialog(owner), engine_(engine) {
    setUpSettingsDialog(this, Words::tr("Kto jest podłączony"), 520, 238);
    Shape1 = new TShape(this, QRect(2, 2, 515, 25));
    Panel7 = new THeader(this, Words::tr("Urządzenia, które odpowiedziały na zapytanie o tożsamość:"),
                         kBlueHeader, QRect(3, 3, 513, 23));
    DeviceList = new QListWidget(this);
    DeviceList->setGeometry(8, 34, 504, 140);
    StatusLabel = new QLabel(this);
    StatusLabel->setTextFormat(Qt::PlainText);
    StatusLabel->setGeometry(8, 178, 504, 18);
    SearchButton = new QPushButton(Words::tr("&Szukaj"), this);
    SearchButton->setGeometry(8, 205, 97, 25);
    SearchButton->setDefault(true);
    CloseButton = new QPushButton(Words::tr("&Zamknij"), this);
    CloseButton->setGeometry(113, 205, 97, 25);
    describe(DeviceList, Words::tr("Urządzenia, które odpowiedziały"));
    describe(SearchButton, Words::tr("Szukaj"));
    describe(CloseButton, Words::tr("Zamknij"));
    connect(SearchButton, &QPushButton::clicked, this, [this] { SearchButtonClick(); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { reject(); });
    // Each tick only asks whether the scan is still active, so the list fills within about 20 ms
    // of its end.
    watch_.setInterval(20);
    watch_.callOnTimeout([this] {
        if (engine_.identify().active()) return;
        // The timer stops before showFound, so the results are listed once per scan.
        watch_.stop();
        showFound();
    });
}

void IdentifyDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A spontaneous show, one coming from the window system as on restoring, keeps the place and
    // status. Only a show by the program recentres and clears the status. The list keeps the last
    // scan's devices until the next Search.
    if (e->spontaneous()) return;
    centreOnOwner(this);
    StatusLabel->clear();
}

// Reached by the Close button as well as by Escape and the window's close. Search is re-enabled
// here, because a scan stopped early never reaches showFound.
void IdentifyDialog::reject() {
    engine_.identify().stop();  // closes its ports
    watch_.stop();
    SearchButton->setEnabled(true);
    QDialog::reject();
}

void IdentifyDialog::SearchButtonClick() {
    DeviceList->clear();
    // On failure the list stays empty and Search stays enabled for another try.
    if (!engine_.identify().start({}, kWaitMs)) {
        StatusLabel->setText(Words::tr("Nie można otworzyć żadnego portu MIDI IN !"));
        return;
    }
    SearchButton->setEnabled(false);
    StatusLabel->setText(Words::tr("Szukanie..."));
    watch_.start();
}

void IdentifyDialog::showFound() {
    SearchButton->setEnabled(true);
    const IdentityScan& scan = engine_.identify();
    const ProgramState& s = engine_.state();
    // f.output and f.input count ports from 1, hence the minus one when looking up the full names.
    for (const IdentityFound& f : scan.found)
        DeviceList->addItem(identityText(f.reply, fullName(s.outFullNames[static_cast<size_t>(f.output - 1)]),
                                         fullName(s.inFullNames[static_cast<size_t>(f.input - 1)])));
    QString status = scan.found.empty() ? Words::tr("Żadne urządzenie nie odpowiedziało.")
                                        : Words::tr("Znalezione urządzenia: %1").arg(scan.found.size());
    // Ports not opened or refused, summed into a single count added to the status.
    const size_t closed = scan.inputsNotOpened.size() + scan.outputsNotOpened.size() + scan.outputsRefused.size();
    if (closed > 0) status += Words::tr(" Nie otwarto portów: %1.").arg(closed);
    StatusLabel->setText(status);
}
