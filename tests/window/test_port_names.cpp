// Chosen ports that follow their device's name: stored beside the number, won
// back at start-up and whenever the settings dialog reads the lists afresh,
// over virtual devices that appear, vanish and change order.

#include <QFile>
#include <QTreeWidget>

#include "support/WindowTest.h"
#include "ui/Unit2.h"

namespace {

class PortNamesTest : public WindowTest {
protected:
    QString storeFile() const { return qEnvironmentVariable("XDG_CONFIG_HOME") + "/Parvolin/Parvolin.conf"; }
    QStringList storeLines() const {
        QFile f(storeFile());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Restarts the program over these devices, as if they had been plugged so.
    void restartWith(const std::vector<std::string>& ins, const std::vector<std::string>& outs) {
        destroyWindow();
        midi::VirtualDriver::instance().clear();
        for (const auto& n : ins) addIn(n);
        for (const auto& n : outs) addOut(n);
        makeWindow();
    }
    // The ports list of the settings dialog as shown, and its selected row (-1: none).
    static QStringList listed(QTreeWidget* list) {
        QStringList items;
        for (int i = 0; i < list->topLevelItemCount(); ++i) items << list->topLevelItem(i)->text(0).trimmed();
        return items;
    }
    static int selectedRow(QTreeWidget* list) {
        const auto s = list->selectedItems();
        return s.isEmpty() ? -1 : list->indexOfTopLevelItem(s.first());
    }
    // Opens the settings dialog, picks rows (-2: leave the selection), closes it.
    void settingsDialog(int inRow = -2, int outRow = -2) {
        Form2->show();
        settle();
        for (auto [list, row] : {std::pair{Form2->ListView1, inRow}, std::pair{Form2->ListView2, outRow}}) {
            if (row == -1) list->clearSelection();
            if (row >= 0) list->setCurrentItem(list->topLevelItem(row));
        }
        Form2->close();
        w->saveSettings();
    }
};

TEST_F(PortNamesTest, TheChosenPortsNamesAreStoredAfterTheNineNumbers) {
    restartWith({"Keyboard", "Synth", "Drum pad"}, {"Synth", "Sampler, rack"});
    settingsDialog(1, 1);
    EXPECT_EQ(w->state.selectedMidiIn, 2);
    EXPECT_EQ(w->state.selectedMidiOut, 2);
    const QStringList lines = storeLines();
    EXPECT_TRUE(lines.contains("selectedMidiIn=2"));
    EXPECT_TRUE(lines.contains("selectedMidiInName=\"Synth\""));
    EXPECT_TRUE(lines.contains("selectedMidiOut=2"));
    EXPECT_TRUE(lines.contains("selectedMidiOutName=\"Sampler, rack\""));

    // No port chosen where every device was listed: no name is kept.
    settingsDialog(-1, -1);
    EXPECT_EQ(w->state.selectedMidiIn, 0);
    for (const QString& line : storeLines()) EXPECT_FALSE(line.startsWith("selectedMidiInName")) << line.toStdString();
}

TEST_F(PortNamesTest, AtStartTheStoredNameWinsWhereverItsDeviceNowStands) {
    struct Row {
        std::vector<std::string> ins;
        int32_t in;
        const char* why;
    };
    const Row rows[] = {
        {{"Keyboard", "Synth", "Pad"}, 2, "where it was"},
        {{"Pad", "Keyboard", "Synth"}, 3, "moved down"},
        {{"Synth"}, 1, "moved up"},
        {{"Keyboard", "Pad"}, 2, "gone: the number stands"},
        {{"Keyboard"}, 0, "gone: a number above the count means none"},
        {{}, 0, "no device"},
        {{"Synth", "Synth"}, 2, "a twin of the same name keeps its place"},
        {{"Synth", "Keyboard", "Synth"}, 1, "the number points elsewhere: the first of the name"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        restartWith({"Keyboard", "Synth", "Pad"}, {"Synth", "Sampler"});
        settingsDialog(1, 1);  // chosen in an earlier run
        restartWith(r.ins, {"Sampler", "Synth", "Mixer"});
        EXPECT_EQ(w->state.selectedMidiIn, r.in);
        EXPECT_EQ(w->state.selectedMidiOut, 1);
    }
}

TEST_F(PortNamesTest, TheSettingsDialogReadsTheListsAfreshEachTimeItOpens) {
    restartWith({"Keyboard"}, {});
    auto& drivers = midi::VirtualDriver::instance();

    // Plugged in after the start: listed at the next opening, and can be chosen.
    drivers.addInput("Synth");
    drivers.addOutput("Sampler");
    settingsDialog(1, 0);
    EXPECT_EQ(listed(Form2->ListView1), (QStringList{"VIRT - Keyboard", "VIRT - Synth"}));
    EXPECT_EQ(w->state.selectedMidiIn, 2);
    EXPECT_EQ(w->state.selectedMidiOut, 1);

    // Plugged again in another order: the choice moves with its device.
    drivers.clear();
    drivers.addInput("Pad");
    drivers.addInput("Keyboard");
    auto& synth = drivers.addInput("Synth");
    drivers.addOutput("Mixer");
    drivers.addOutput("Sampler");
    Form2->show();
    settle();
    EXPECT_EQ(selectedRow(Form2->ListView1), 2);
    EXPECT_EQ(selectedRow(Form2->ListView2), 1);
    Form2->close();
    EXPECT_EQ(w->state.selectedMidiIn, 3);
    EXPECT_EQ(w->state.selectedMidiOut, 2);

    // Unplugged: nothing of its name to select, and closing keeps the name, so
    // that the device is chosen again when it comes back.
    synth.vanish();
    settingsDialog();
    EXPECT_EQ(w->state.selectedMidiIn, 0);
    auto& back = drivers.addInput("Synth");
    Form2->show();
    settle();
    EXPECT_EQ(listed(Form2->ListView1), (QStringList{"VIRT - Pad", "VIRT - Keyboard", "VIRT - Synth"}));
    EXPECT_EQ(selectedRow(Form2->ListView1), 2);
    Form2->close();
    EXPECT_EQ(w->state.selectedMidiIn, 3);

    // The recording opens the port the choice followed.
    w->startRecording();
    EXPECT_TRUE(back.isOpen());
    w->stopRecording();
    settle();
}

// Names longer than a device record holds: cut, two read alike. The lists
// tell them apart, and the stored whole name follows the right one.
TEST_F(PortNamesTest, PortsWhoseCutNamesAreEqualAreToldApart) {
    const std::string one = "Very long synthesizer name, port one", two = "Very long synthesizer name, port two";
    restartWith({one, two, "Pad"}, {});
    Form2->show();
    settle();
    const QString cut = "VIRT - Very long synthesizer name, por";
    EXPECT_EQ(listed(Form2->ListView1), (QStringList{cut, cut + " (2)", "VIRT - Pad"}));
    EXPECT_EQ(Form2->ListView1->topLevelItem(0)->toolTip(0), QString::fromStdString(one));
    EXPECT_EQ(Form2->ListView1->topLevelItem(1)->toolTip(0), QString::fromStdString(two));
    Form2->close();
    settingsDialog(1, -1);
    EXPECT_TRUE(storeLines().contains(QString::fromStdString("selectedMidiInName=\"" + two + "\"")));

    restartWith({"Pad", one, two}, {});
    EXPECT_EQ(w->state.selectedMidiIn, 3) << "the port of the whole name, not the first of the cut one";
    restartWith({two, one}, {});
    EXPECT_EQ(w->state.selectedMidiIn, 1);
}

}  // namespace
