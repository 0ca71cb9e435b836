/*
 * Runs the settings dialog: four trackbars for the input buffers and the output packets, each
 * bound to a ProgramState field, and two lists for choosing the MIDI IN and MIDI OUT ports. Each
 * showing that is not a restore from the task bar centres the dialog, lists the devices again,
 * follows the chosen ports by name, refills both lists and shows the current values. When the
 * dialog ends, done() writes the selected rows and the bar values back into the engine's state.
 * Form2 is the dialog's global pointer.
 */
#include "ui/Unit2.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSlider>
#include <QTreeWidget>
#include <cstring>

#include "core/PortChoice.h"
#include "midi/PortLayer.h"
#include "ui/DialogParts.h"
#include "ui/Logo.h"
#include "engine/Engine.h"
#include "ui/Widgets.h"
#include "ui/Words.h"

TForm2* Form2 = nullptr;

namespace {

QTreeWidget* makePortList(QWidget* parent, QRect bounds) {
    // The list is flat and single-column, with no header or indentation. One row can be selected,
    // and rows cannot be edited.
    auto* l = new QTreeWidget(parent);
    l->setGeometry(bounds);
    l->setColumnCount(1);
    l->setColumnWidth(0, 220);
    l->header()->hide();
    l->setRootIsDecorated(false);
    l->setIndentation(0);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setEditTriggers(QAbstractItemView::NoEditTriggers);
    l->setIconSize(QSize(16, 16));
    l->setFont(formFont("Tahoma"));
    // The chosen port stays marked while another control has the focus.
    QPalette p = l->palette();
    // The active highlight colours are copied into the inactive group.
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
    l->setPalette(p);
    return l;
}

QString portCaption(const std::string& driver, const char* szPname) {
    // The name field holds 32 bytes and need not end in a zero.
    const auto n = static_cast<qsizetype>(strnlen(szPname, MAXPNAMELEN));
    // The caption is "driver - name " with a trailing space. For example, driver "X" and name "Y"
    // give "X - Y ".
    return QString::fromStdString(driver) + " - " + QString::fromUtf8(szPname, n) + " ";
}

// Fills one list. Names are cut to 31 bytes, so two ports may read the same:
// the second and later of equal captions are numbered, and every row shows its
// whole name as a tooltip.
template <typename Caps>
void fillPortList(QTreeWidget* list, const QIcon& icon, const std::array<Caps, kDeviceSlots>& caps,
                  const std::array<std::string, kDeviceSlots>& fullNames, int32_t count, int32_t selected,
                  std::string (*driverName)(UINT)) {
    // Rows beyond the fixed table are never read, whatever count the system reported.
    const int32_t n = std::min(count, kDeviceSlots);
    QStringList captions;
    for (int32_t i = 0; i < n; ++i) captions << portCaption(driverName(static_cast<UINT>(i)), caps[i].szPname);
    for (int32_t i = 0; i < n; ++i) {
        QString caption = captions[i];
        // The number counts the equal captions above this one, plus one. The trailing space is
        // chopped before " (k) " is added, so the third "X - Y " becomes "X - Y (3) ".
        if (const auto before = captions.mid(0, i).count(captions[i]); before > 0)
            caption = caption.chopped(1) + QString(" (%1) ").arg(before + 1);
        auto* item = new QTreeWidgetItem(list, {caption});
        item->setIcon(0, icon);
        item->setToolTip(0, QString::fromStdString(fullNames[i]));
        // The selection is 1-based. A value of 0, or one past the last row, leaves no row current.
        if (selected > 0 && i == selected - 1) list->setCurrentItem(item);
    }
}

}  // namespace

TForm2::TForm2(Engine& engine, QWidget* owner) : QDialog(owner), engine_(engine) {
    setUpSettingsDialog(this, Words::tr("Ustawienia"), 460, 540);

    Shape1 = new TShape(this, QRect(2, 2, 455, 25));
    Panel7 = new THeader(this, Words::tr("Ustawienia buforów MIDI IN:"), kRedHeader,
                         QRect(3, 3, 453, 23));

    Label1 = makeLabel(this, Words::tr("Ilość buforów:"), 8, 45);
    // Each bar is bound to its ProgramState field through a member pointer, which showSetting and
    // takeSetting use again later.
    TrackBar1 = makeTrackBar(this, QRect(92, 40, 345, 28), &ProgramState::numBuffers);
    placeScaleLabels(TrackBar1, 68, &ProgramState::numBuffers, 4);
    Label13 = makeLabel(this, Words::tr("Rozmiar bufora:"), 8, 100, 77);
    Label15 = makeLabel(this, Words::tr("(w bajtach)"), 8, 113, 77);
    TrackBar2 = makeTrackBar(this, QRect(92, 96, 345, 27), &ProgramState::BufferSize);
    placeScaleLabels(TrackBar2, 123, &ProgramState::BufferSize, 8);

    Shape4 = new TShape(this, QRect(2, 149, 455, 25));
    Panel3 = new THeader(this, Words::tr("Ustawienia prędkości przesyłu pakietów przez MIDI OUT:"),
                         kBlueHeader, QRect(3, 150, 453, 23));

    Label17 = makeLabel(this, Words::tr("Opóźnienie:"), 8, 187);
    Label29 = makeLabel(this, Words::tr("pomiędzy"), 8, 199);
    Label32 = makeLabel(this, Words::tr("pakietami (w ms)"), 8, 212);
    TrackBar3 = makeTrackBar(this, QRect(92, 191, 345, 28), &ProgramState::packetDelay);
    placeScaleLabels(TrackBar3, 219, &ProgramState::packetDelay, 5, " ms.");
    Label33 = makeLabel(this, Words::tr("Rozmiar pakietu:"), 8, 251, 77);
    Label40 = makeLabel(this, Words::tr("(w bajtach)"), 8, 264, 77);
    TrackBar4 = makeTrackBar(this, QRect(92, 247, 345, 27), &ProgramState::packetSize);
    placeScaleLabels(TrackBar4, 274, &ProgramState::packetSize, 8);

    Shape2 = new TShape(this, QRect(2, 303, 227, 25));
    Panel1 = new THeader(this, Words::tr("Wybór portu MIDI IN:"), kRedHeader, QRect(3, 304, 225, 23));
    Shape3 = new TShape(this, QRect(231, 303, 227, 25));
    Panel2 = new THeader(this, Words::tr("Wybór portu MIDI OUT:"), kBlueHeader,
                         QRect(232, 304, 225, 23));

    // Index 0 is the red input icon and index 1 the blue output icon, matching the header colours.
    ImageList1 = {QIcon(socketPixmap(QColor(0xFF, 0x24, 0x24))), QIcon(socketPixmap(QColor(0x90, 0xB5, 0xFF)))};
    ListView1 = makePortList(this, QRect(2, 330, 227, 159));
    ListView1->setObjectName("ListView1");
    ListView2 = makePortList(this, QRect(231, 330, 227, 159));
    ListView2->setObjectName("ListView2");

    Button1 = new QPushButton("OK", this);
    Button1->setGeometry(16, 503, 97, 25);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    Image1 = new TImage(this);
    Image1->setPixmap(logoPixmap());
    Image1->setGeometry(424, 502, 32, 32);

    // The captions beside the bars stay readable where a wide font reaches the bar.
    for (QLabel* l : {Label1, Label13, Label15, Label17, Label29, Label32, Label33, Label40}) l->raise();

    // Tab order runs through the four bars, then the input list, the output list and OK.
    setTabOrder(TrackBar1, TrackBar2);
    setTabOrder(TrackBar2, TrackBar3);
    setTabOrder(TrackBar3, TrackBar4);
    setTabOrder(TrackBar4, ListView1);
    setTabOrder(ListView1, ListView2);
    setTabOrder(ListView2, Button1);
    describe(TrackBar1, Words::tr("Ilość buforów"));
    describe(TrackBar2, Words::tr("Rozmiar bufora (w bajtach)"));
    describe(TrackBar3, Words::tr("Opóźnienie pomiędzy pakietami (w ms)"));
    describe(TrackBar4, Words::tr("Rozmiar pakietu (w bajtach)"));
    describe(ListView1, Words::tr("Wybór portu MIDI IN"));
    describe(ListView2, Words::tr("Wybór portu MIDI OUT"));
    describe(Button1, "OK");
    describe(Image1, "Parvolin");
}

void TForm2::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (e->spontaneous()) return;  // a restore from the task bar is no new showing
    // Centred on the screen, at every showing.
    const QRect screen = (parentWidget() ? parentWidget()->screen() : this->screen())->geometry();
    const QSize outer = frameGeometry().size();
    move(screen.x() + (screen.width() - outer.width()) / 2, screen.y() + (screen.height() - outer.height()) / 2);
    FormShow();
}

void TForm2::FormShow() {
    // The lists are read afresh, so ports plugged in or out since the start
    // show, and a chosen port moves with its device.
    engine_.listDevices();
    followPortNames(engine_.state());
    fillPortLists();
    showBufferSettings();
    showPacketSettings();
    TrackBar1->setFocus();
}

void TForm2::fillPortLists() {
    // Both lists are cleared first, so showing the dialog again does not add duplicate rows.
    ListView1->clear();
    ListView2->clear();
    // The device tables hold 32 entries, whatever count the system reported.
    const ProgramState& s = engine_.state();
    fillPortList(ListView1, ImageList1[0], s.inCaps, s.inFullNames, s.numMidiIn, s.selectedMidiIn,
                 midi::inputDriverName);
    fillPortList(ListView2, ImageList1[1], s.outCaps, s.outFullNames, s.numMidiOut,
                 s.selectedMidiOut, midi::outputDriverName);
}

void TForm2::showBufferSettings() {
    showSetting(TrackBar1, engine_.state(), &ProgramState::numBuffers, true);
    showSetting(TrackBar2, engine_.state(), &ProgramState::BufferSize, true);
}

void TForm2::showPacketSettings() {
    showSetting(TrackBar3, engine_.state(), &ProgramState::packetDelay, true);
    showSetting(TrackBar4, engine_.state(), &ProgramState::packetSize, true);
}

void TForm2::FormClose() {
    // A selected row becomes its 1-based index; no selection gives 0.
    int32_t in = 0, out = 0;
    const auto ins = ListView1->selectedItems();
    if (!ins.isEmpty()) in = ListView1->indexOfTopLevelItem(ins.first()) + 1;
    const auto outs = ListView2->selectedItems();
    if (!outs.isEmpty()) out = ListView2->indexOfTopLevelItem(outs.first()) + 1;
    takePortChoice(engine_.state(), in, out);
    takeSetting(TrackBar1, engine_.state(), &ProgramState::numBuffers);
    takeSetting(TrackBar2, engine_.state(), &ProgramState::BufferSize);
    takeSetting(TrackBar3, engine_.state(), &ProgramState::packetDelay);
    takeSetting(TrackBar4, engine_.state(), &ProgramState::packetSize);
}

// OK only closes the dialog. The values are taken in done(), so they are also kept when the dialog
// ends by Escape or the title-bar close.
void TForm2::Button1Click() { close(); }

void TForm2::done(int r) {
    // The values are taken only while the dialog is visible, before QDialog::done hides it, so a
    // second done() on a hidden dialog takes nothing.
    if (isVisible()) FormClose();
    QDialog::done(r);
}
