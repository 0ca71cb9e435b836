/*
 * Sets each window test up in isolation: a fresh configuration folder in XDG_CONFIG_HOME, the
 * virtual MIDI driver alone, a MIDI clock that reads the test's now field, sleeps that are only
 * recorded, and message boxes that are recorded and answered from a queue. TearDown undoes each of
 * these and restores the previous configuration folder. Helpers build and destroy the main form,
 * pump the Qt event loop, answer modal dialogs from a timer, switch to real time, and find MIDI
 * devices by name in the window's device tables.
 */
#include "support/WindowTest.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QTimer>
#include <cstring>
#include <thread>

#include "core/Sleep.h"
#include "midi/PortLayer.h"
#include "ui/Cursor.h"
#include "ui/Forms.h"

void WindowTest::SetUp() {
    configHome_ = std::make_unique<QTemporaryDir>();
    // The previous value is kept so TearDown can restore it before the temporary folder is
    // removed.
    previousConfigHome_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", configHome_->path().toUtf8());
    midi::VirtualDriver::instance().clear();
    midi::setDrivers({&midi::VirtualDriver::instance()});
    midi::setClock([this] { return now; });
    setSleepFunction([this](DWORD ms) { sleeps.push_back(ms); });
    // Each box is recorded with whether a wait cursor was showing; queued answers are used first,
    // in order.
    TForm1::messageBoxHook = [this](const QString& text, const QString& title, unsigned type) {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        boxes.push_back({text, title, type, cursor && cursor->shape() == Qt::WaitCursor});
        if (!answers.empty()) {
            int a = answers.front();
            answers.pop_front();
            return a;
        }
        // Once the queue is empty, boxes whose low four type bits say yes/no get Yes, and every
        // other box gets OK.
        return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
    };
    f7Pending = false;
    sentTotal = 0;
}

void WindowTest::TearDown() {
    destroyWindow();
    TForm1::messageBoxHook = nullptr;
    FileDialog::hook = nullptr;
    setSleepFunction(nullptr);
    midi::setClock(nullptr);
    midi::VirtualDriver::instance().clear();
    setScreenCursor(crDefault);
    qputenv("XDG_CONFIG_HOME", previousConfigHome_);
    configHome_.reset();
}

TForm1* WindowTest::makeWindow() {
    createForms();
    w = Form1;
    return w;
}

void WindowTest::destroyWindow() {
    if (Form1) destroyForms();
    w = nullptr;
    // Processing events lets events posted while the forms were destroyed run before the next test
    // step.
    QCoreApplication::processEvents();
}

midi::VirtualIn& WindowTest::addIn(const std::string& name) {
    return midi::VirtualDriver::instance().addInput(name);
}

midi::VirtualOut& WindowTest::addOut(const std::string& name) {
    return midi::VirtualDriver::instance().addOutput(name);
}

void WindowTest::settle() {
    // Three rounds let events posted while handling earlier ones run too.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void WindowTest::withModal(const std::function<void()>& command, const std::function<void(QDialog*)>& look) {
    QTimer poll;
    poll.setInterval(20);
    // Polls every 20 ms because command() may block in a modal loop; the first visible modal
    // dialog found is handed to look once, and the timer stops.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll.stop();
        look(dialog);
    });
    poll.start();
    command();
}

void WindowTest::useRealTime() {
    midi::setClock(nullptr);
    // Sleeps are still recorded but now really wait as well, and the MIDI clock no longer reads
    // the test's now field.
    setSleepFunction([this](DWORD ms) {
        sleeps.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
}

bool WindowTest::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // Events get at most 5 ms per round, followed by a 200 µs pause, until done() holds or the
        // limit passes.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

namespace {

template <typename Caps>
int findDevice(const Caps& table, int count, const std::string& name) {
    // The search name is passed through copyName into a buffer of the table's name size, so it is
    // compared in the same bounded form as the entries.
    char cut[MAXPNAMELEN];
    midi::copyName(cut, sizeof cut, name);
    // The search stops at the device count or kDeviceSlots, whichever is smaller, and gives -1
    // when no entry matches.
    for (int d = 0; d < count && d < kDeviceSlots; ++d)
        if (std::strcmp(table[d].szPname, cut) == 0) return d;
    return -1;
}

}  // namespace

int WindowTest::inputDevice(const std::string& name) const { return findDevice(w->state.inCaps, w->state.numMidiIn, name); }

int WindowTest::outputDevice(const std::string& name) const { return findDevice(w->state.outCaps, w->state.numMidiOut, name); }

std::vector<uint8_t> bytesOf(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    // Each int is narrowed to its low byte, so 0x1F0 becomes 0xF0.
    for (int b : list) v.push_back(static_cast<uint8_t>(b));
    return v;
}
