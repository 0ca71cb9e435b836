// The settings dialog and the advanced dialog: every track-bar position there
// and back, the clamps when shown, the port lists, and every way of closing.
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "support/WindowTest.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace {

// The values of the track-bar positions: numBuffers, BufferSize, packetDelay, packetSize.
const int32_t kPositions[41][4] = {
    {2, 64, 10, 8},       {2, 72, 12, 15},      {3, 80, 14, 22},      {3, 88, 16, 29},
    {4, 96, 18, 36},      {5, 104, 20, 43},     {6, 112, 22, 50},     {7, 120, 24, 57},
    {8, 128, 26, 64},     {10, 144, 28, 72},    {12, 160, 30, 80},    {14, 176, 32, 88},
    {16, 192, 34, 96},    {20, 208, 36, 104},   {24, 224, 38, 112},   {28, 240, 40, 120},
    {32, 256, 42, 128},   {40, 288, 44, 144},   {48, 320, 46, 160},   {56, 352, 48, 176},
    {64, 384, 50, 192},   {72, 416, 52, 208},   {80, 448, 54, 224},   {88, 480, 56, 240},
    {96, 512, 58, 256},   {104, 576, 60, 288},  {112, 640, 62, 320},  {120, 704, 64, 352},
    {128, 768, 66, 384},  {136, 832, 68, 416},  {144, 896, 70, 448},  {152, 960, 72, 480},
    {160, 1024, 74, 512}, {168, 1152, 76, 576}, {176, 1280, 78, 640}, {184, 1408, 80, 704},
    {192, 1536, 82, 768}, {208, 1664, 84, 832}, {224, 1792, 86, 896}, {240, 1920, 88, 960},
    {256, 2048, 90, 1024},
};

// Fixture for the two settings dialogs. Index i means the same setting in bars(), values() and the
// columns of kPositions: numBuffers, BufferSize, packetDelay, packetSize. A test can then compare
// slider positions and stored values slot by slot.
class Dialogs : public WindowTest {
protected:
    // Returns the four Form2 sliders in the same order as values() and the kPositions columns, so
    // bars()[i] and values()[i] refer to one setting.
    std::array<QSlider*, 4> bars() const {
        return {Form2->TrackBar1, Form2->TrackBar2, Form2->TrackBar3, Form2->TrackBar4};
    }
    std::array<int32_t, 4> values() const { return {w->state.numBuffers, w->state.BufferSize, w->state.packetDelay, w->state.packetSize}; }
    // Reads column 0 of each top-level item, top to bottom. An empty list gives an empty
    // QStringList, which lets the no-device test compare directly.
    static QStringList captions(QTreeWidget* list) {
        QStringList c;
        for (int i = 0; i < list->topLevelItemCount(); ++i) c << list->topLevelItem(i)->text(0);
        return c;
    }
    // Gives the top-level row of the first selected item, or -1 when nothing is selected, so "no
    // selection" can be compared like any row.
    static int selectedRow(QTreeWidget* list) {
        const auto s = list->selectedItems();
        return s.isEmpty() ? -1 : list->indexOfTopLevelItem(s.first());
    }
};

// Moves all four sliders to one position, closes, and expects that kPositions row in the state. It
// then reopens to check that each stored value maps back to the same position. TrackBar1 is the
// exception: rows 0 and 1 both hold numBuffers 2, and rows 2 and 3 both hold 3, so p = 1 stores 2
// and reopens at position 0.
TEST_F(Dialogs, EveryPositionOfEveryTrackBarThereAndBack) {
    makeWindow();
    for (int p = 0; p <= 40; ++p) {
        SCOPED_TRACE(testing::Message() << "position " << p);
        Form2->show();
        for (QSlider* bar : bars()) bar->setValue(p);
        Form2->close();
        // The expected state is row p of kPositions, one value per slider.
        const std::array<int32_t, 4> expected = {kPositions[p][0], kPositions[p][1], kPositions[p][2],
                                                 kPositions[p][3]};
        EXPECT_EQ(values(), expected);
        // The second show must not move any stored value. Closing again checks that a full round
        // trip leaves the state exactly as the first close wrote it.
        Form2->show();
        // Positions 1 and 3 of the buffer count repeat the value of 0 and 2.
        const int firstBack = (p == 1 || p == 3) ? p - 1 : p;
        EXPECT_EQ(Form2->TrackBar1->value(), firstBack);
        for (int i = 1; i < 4; ++i) EXPECT_EQ(bars()[i]->value(), p) << "TrackBar" << i + 1;
        Form2->close();
        EXPECT_EQ(values(), expected);
    }
}

// The default state is 64, 256, 50, 128. On the bars it shows as positions 20, 16, 20, 16: row 20
// holds numBuffers 64 and packetDelay 50, and row 16 holds BufferSize 256 and packetSize 128.
TEST_F(Dialogs, DefaultsAndInBetweenValuesShowTheirStep) {
    makeWindow();
    Form2->show();
    EXPECT_EQ(Form2->TrackBar1->value(), 20);
    EXPECT_EQ(Form2->TrackBar2->value(), 16);
    EXPECT_EQ(Form2->TrackBar3->value(), 20);
    EXPECT_EQ(Form2->TrackBar4->value(), 16);
    Form2->close();
    EXPECT_EQ(values(), (std::array<int32_t, 4>{64, 256, 50, 128}));

    // None of these stored values is in kPositions, so showing moves each to a neighbouring step:
    // 9 becomes 10, 100 becomes 96, 51 becomes 50 and 14 becomes 8. Closing then writes those
    // steps back.
    w->state.numBuffers = 9;
    w->state.BufferSize = 100;
    w->state.packetDelay = 51;
    w->state.packetSize = 14;
    Form2->show();
    Form2->close();
    EXPECT_EQ(values(), (std::array<int32_t, 4>{10, 96, 50, 8}));
}

// Out-of-range values are rewritten in the state while the dialog is still open, which is why
// values() is checked before close. Anything below row 0 becomes row 0, negatives included.
// Anything above row 40 becomes row 40.
TEST_F(Dialogs, ValuesOutsideTheRangesAreClampedAsSoonAsShown) {
    makeWindow();
    struct Case {
        int32_t stored[4];
        int32_t shown[4];
        int positions[4];
    };
    // Each case gives the stored input, the state expected while shown, and the slider positions
    // expected.
    const Case cases[] = {
        {{1, 10, 5, 4}, {2, 64, 10, 8}, {0, 0, 0, 0}},
        {{999, 9999, 2000, 8192}, {256, 2048, 90, 1024}, {40, 40, 40, 40}},
        {{-5, -5, -5, -5}, {2, 64, 10, 8}, {0, 0, 0, 0}},
    };
    // Cases run on one window in sequence. Each one overwrites all four fields, so nothing carries
    // over from the case before.
    for (const Case& c : cases) {
        w->state.numBuffers = c.stored[0];
        w->state.BufferSize = c.stored[1];
        w->state.packetDelay = c.stored[2];
        w->state.packetSize = c.stored[3];
        Form2->show();
        EXPECT_EQ(values(), (std::array<int32_t, 4>{c.shown[0], c.shown[1], c.shown[2], c.shown[3]}))
            << "stored " << c.stored[0] << " " << c.stored[1] << " " << c.stored[2] << " " << c.stored[3];
        for (int i = 0; i < 4; ++i) EXPECT_EQ(bars()[i]->value(), c.positions[i]) << "TrackBar" << i + 1;
        Form2->close();
    }
}

// The advanced slider shows f7_delay in steps of 10 ms, limited to positions 1 to 30, and closing
// stores position × 10. Worked cases: 15 shows position 1 and closes as 10; 55 shows 5 and closes
// as 50; 0 is raised to 1 and so 10; 2000 is limited to 30 and so 300.
TEST_F(Dialogs, AdvancedDialogTenMillisecondsPerPosition) {
    makeWindow();
    struct Case {
        int32_t stored;
        int position;
        int32_t closed;
    };
    for (Case c : {Case{0, 1, 10}, {15, 1, 10}, {10, 1, 10}, {55, 5, 50}, {300, 30, 300}, {2000, 30, 300}}) {
        w->state.f7_delay = c.stored;
        Form3->show();
        EXPECT_EQ(Form3->TrackBar1->value(), c.position) << c.stored;
        Form3->close();
        EXPECT_EQ(w->state.f7_delay, c.closed) << c.stored;
    }
    // The range and the help text are read once, after the cases.
    Form3->show();
    EXPECT_EQ(Form3->TrackBar1->minimum(), 1);
    EXPECT_EQ(Form3->TrackBar1->maximum(), 30);
    EXPECT_EQ(Form3->Label6->text(),
              "Niektóre instrumenty mogą wymagać dodatkowego czasu na przetworzenie odebranego komunikatu "
              "System Exclusive F0 .. F7, jeżeli normalna transmisja przynosi błędy w odbiorze należy "
              "zwiększyć wartość powyższego opóźnienia.");
    Form3->close();
}

// Every way of closing applies the values: the OK button, the close box, Escape, and reject().
TEST_F(Dialogs, EveryWayOfClosingAppliesTheValues) {
    makeWindow();
    struct Way {
        const char* name;
        std::function<void(QDialog*, QPushButton*)> close;
    };
    const Way ways[] = {
        {"OK", [](QDialog*, QPushButton* ok) { QTest::mouseClick(ok, Qt::LeftButton); }},
        {"close box", [](QDialog* d, QPushButton*) { d->close(); }},
        {"Escape", [](QDialog* d, QPushButton*) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"reject", [](QDialog* d, QPushButton*) { d->reject(); }},
    };
    // step goes 1 to 4, so each way writes a value the previous way did not. Form2 position step
    // gives packetDelay 10 + 2·step, from kPositions column 2 (step 1 gives 12). Form3 position
    // step + 3 gives f7_delay 10·(step + 3), so step 1 gives 40.
    int step = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ++step;
        Form2->show();
        Form2->TrackBar3->setValue(step);
        way.close(Form2, Form2->Button1);
        EXPECT_FALSE(Form2->isVisible());
        EXPECT_EQ(w->state.packetDelay, 10 + 2 * step);
        Form3->show();
        Form3->TrackBar1->setValue(step + 3);
        way.close(Form3, Form3->Button1);
        EXPECT_FALSE(Form3->isVisible());
        EXPECT_EQ(w->state.f7_delay, 10 * (step + 3));
    }
}

// trigger() opens each dialog modally and does not return until it closes. The change and the
// close are therefore queued with a zero-delay timer, which fires inside the modal event loop.
// packetDelay starts at 70, so reading 10 afterwards proves the close applied position 0.
TEST_F(Dialogs, MenuCommandsShowTheDialogsModally) {
    makeWindow();
    w->state.packetDelay = 70;
    QTimer::singleShot(0, [] {
        Form2->TrackBar3->setValue(0);
        Form2->close();
    });
    w->Ustawienia1->trigger();
    EXPECT_EQ(w->state.packetDelay, 10);
    QTimer::singleShot(0, [] {
        Form3->TrackBar1->setValue(12);
        Form3->close();
    });
    w->Ustawieniazaawansowane1->trigger();
    EXPECT_EQ(w->state.f7_delay, 120);
}

// Two virtual devices are registered on each side before the window is built. The stored port
// numbers are one-based, with 0 meaning none: selectedMidiIn 2 selects row 1, selectedMidiOut 1
// selects row 0. Each caption is "VIRT - ", then the device name, then a trailing space.
TEST_F(Dialogs, PortListsWithTwoDevicesEach) {
    addIn("Klawiatura USB");
    addIn("Syntezator");
    addOut("Moduł brzmieniowy");
    addOut("Syntezator");
    makeWindow();
    w->state.selectedMidiIn = 2;
    w->state.selectedMidiOut = 1;
    Form2->show();
    EXPECT_EQ(captions(Form2->ListView1), QStringList({"VIRT - Klawiatura USB ", "VIRT - Syntezator "}));
    EXPECT_EQ(captions(Form2->ListView2), QStringList({"VIRT - Moduł brzmieniowy ", "VIRT - Syntezator "}));
    EXPECT_EQ(selectedRow(Form2->ListView1), 1);
    EXPECT_EQ(selectedRow(Form2->ListView2), 0);
    // The sockets: red for MIDI IN, light blue for MIDI OUT, on a clear ground.
    const QImage in = Form2->ListView1->topLevelItem(0)->icon(0).pixmap(16, 16).toImage();
    const QImage out = Form2->ListView2->topLevelItem(0)->icon(0).pixmap(16, 16).toImage();
    EXPECT_EQ(in.pixel(8, 6) & 0xFFFFFF, 0xFF2424u);
    EXPECT_EQ(out.pixel(8, 6) & 0xFFFFFF, 0x90B5FFu);
    EXPECT_EQ(qAlpha(in.pixel(0, 0)), 0);

    // Choosing row 0 stores 1, and clearing the output selection stores 0, following the one-based
    // rule above.
    Form2->ListView1->setCurrentItem(Form2->ListView1->topLevelItem(0));
    Form2->ListView2->clearSelection();  // no port: none
    Form2->close();
    EXPECT_EQ(w->state.selectedMidiIn, 1);
    EXPECT_EQ(w->state.selectedMidiOut, 0);

    // Shown again: the lists are rebuilt, not added to.
    Form2->show();
    // Still two rows after a second show, so the list is refilled rather than appended to.
    // selectedMidiOut is now 0, so no output row is selected.
    EXPECT_EQ(Form2->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(selectedRow(Form2->ListView2), -1);
    Form2->close();
}

// With no devices, the default selectedMidiIn of 1 points at nothing. Closing over two empty lists
// writes 0 to both selections.
TEST_F(Dialogs, PortListsWithoutDevicesSelectNothing) {
    makeWindow();
    EXPECT_EQ(w->state.selectedMidiIn, 1);  // the default, though there is no device
    Form2->show();
    EXPECT_EQ(Form2->ListView1->topLevelItemCount(), 0);
    EXPECT_EQ(Form2->ListView2->topLevelItemCount(), 0);
    Form2->close();
    EXPECT_EQ(w->state.selectedMidiIn, 0);
    EXPECT_EQ(w->state.selectedMidiOut, 0);
}

// Forty input devices are registered, and numMidiIn counts all forty. The list stops at 32 rows,
// the last being device 31. Stored port 40 has no row, so nothing is selected.
TEST_F(Dialogs, PortListsStopAtTheDeviceTables) {
    for (int i = 0; i < 40; ++i) addIn("In " + std::to_string(i));
    makeWindow();
    ASSERT_EQ(w->state.numMidiIn, 40);
    w->state.selectedMidiIn = 40;  // beyond the table: nothing to select
    Form2->show();
    EXPECT_EQ(Form2->ListView1->topLevelItemCount(), 32);
    EXPECT_EQ(Form2->ListView1->topLevelItem(31)->text(0), "VIRT - In 31 ");
    EXPECT_EQ(selectedRow(Form2->ListView1), -1);
    Form2->close();
}

// Window titles, sizes and geometries are fixed values. All four Form2 sliders span 0 to 40, one
// tick per row of kPositions.
TEST_F(Dialogs, LayoutFocusAndPlacement) {
    makeWindow();
    w->show();
    settle();
    EXPECT_EQ(Form2->windowTitle(), "Ustawienia");
    EXPECT_EQ(Form3->windowTitle(), "Ustawienia zaawansowane");
    EXPECT_EQ(Form2->size(), QSize(460, 540));
    EXPECT_EQ(Form3->size(), QSize(373, 209));
    for (QSlider* bar : bars()) {
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 40);
        EXPECT_EQ(bar->tickPosition(), QSlider::TicksBelow);
        EXPECT_EQ(bar->tickInterval(), 1);
    }
    EXPECT_EQ(Form2->TrackBar1->geometry(), QRect(92, 40, 345, 28));
    EXPECT_EQ(Form2->ListView2->geometry(), QRect(231, 330, 227, 159));
    EXPECT_EQ(Form2->Button1->text(), "OK");
    EXPECT_EQ(Form3->TrackBar1->geometry(), QRect(16, 41, 338, 28));

    // The bold scale label of each bar names its default.
    QStringList bold;
    // Only the default value of each bar is bold. The captions are sorted as strings, so "128" <
    // "256" < "50" < "64".
    for (QLabel* l : Form2->findChildren<QLabel*>())
        if (l->font().bold()) bold << l->text();
    bold.sort();
    EXPECT_EQ(bold, QStringList({"128", "256", "50", "64"}));

    // The scale labels under each bar, left to right.
    const struct {
        QWidget* dialog;
        int top;
        QStringList texts;
    } scales[] = {
        {Form2, 68, {"2", "4", "8", "16", "32", "64", "96", "128", "160", "192", "256"}},
        {Form2, 123, {"64", "128", "256", "512", "1024", "2048"}},
        {Form2, 219, {"10", "20", "30", "40", "50", "60", "70", "80", "90 ms."}},
        {Form2, 274, {"8", "64", "128", "256", "512", "1024"}},
        {Form3, 70, {"10", "50", "100", "150", "200", "250", "300 ms"}},
    };
    for (const auto& scale : scales) {
        QList<QLabel*> row;
        for (QLabel* l : scale.dialog->findChildren<QLabel*>())
            if (l->y() == scale.top) row << l;
        std::sort(row.begin(), row.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
        QStringList texts;
        for (QLabel* l : row) texts << l->text();
        EXPECT_EQ(texts.join(", ").toStdString(), scale.texts.join(", ").toStdString());
    }

    Form2->show();
    settle();
    EXPECT_EQ(Form2->focusWidget(), Form2->TrackBar1);
    // Walks the focus chain from TrackBar1 and collects the widgets that take Tab focus and are
    // visible in Form2, stopping when the chain returns to the start. The cap of 20 ends the loop
    // if the chain never closes.
    std::vector<QWidget*> order;
    QWidget* at = Form2->TrackBar1;
    do {
        if ((at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(Form2)) order.push_back(at);
        at = at->nextInFocusChain();
    } while (at != Form2->TrackBar1 && order.size() < 20);
    const std::vector<QWidget*> expected = {Form2->TrackBar1, Form2->TrackBar2, Form2->TrackBar3, Form2->TrackBar4,
                                            Form2->ListView1, Form2->ListView2, Form2->Button1};
    EXPECT_EQ(order, expected);
    // Form2 is centred on the screen, allowing a 2-pixel Manhattan error.
    const QPoint screenCentre = w->screen()->geometry().center();
    EXPECT_LE((Form2->frameGeometry().center() - screenCentre).manhattanLength(), 2);
    Form2->close();

    // After the main window is moved, Form3 is checked against the main window's frame centre
    // rather than the screen's.
    w->move(40, 30);
    Form3->show();
    settle();
    EXPECT_EQ(Form3->focusWidget(), Form3->TrackBar1);
    EXPECT_LE((Form3->frameGeometry().center() - w->frameGeometry().center()).manhattanLength(), 2);
    Form3->close();
}

}  // namespace
