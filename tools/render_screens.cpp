// Renders the main window, both settings dialogs, the message inspector, the
// request dialog and the identity dialog to PNG files, offscreen,
// so their layout can be looked at without a display:
//   parvolin_screens <outdir> [dark] [en]
// ("dark": under a dark palette, as a dark desktop theme gives it; "en": in
// English)
// The program runs over in-process virtual MIDI devices and a throw-away
// settings folder; message boxes are answered without being shown.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ui/Texts.h"
#include "midi/PortLayer.h"
#include "midi/drivers/VirtualDriver.h"
#include "ui/Forms.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/MessageInspector.h"
#include "ui/IdentifyDialog.h"
#include "ui/RequestDialog.h"
#include "ui/Widgets.h"

namespace {

void settleFor(int ms) {
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    } while (t.elapsed() < ms);
}

bool save(QWidget* w, const QDir& dir, const char* name) {
    const QString path = dir.filePath(name);
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// A run of complete System Exclusive messages of `size` bytes each.
std::vector<uint8_t> sysex(int messages, int size) {
    std::vector<uint8_t> v;
    for (int m = 0; m < messages; ++m) {
        v.push_back(0xF0);
        for (int i = 0; i < size - 2; ++i) v.push_back(static_cast<uint8_t>((m + i) & 0x7F));
        v.push_back(0xF7);
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    bool dark = false, english = false;
    for (int i = 2; i < argc; ++i) {
        dark |= std::strcmp(argv[i], "dark") == 0;
        english |= std::strcmp(argv[i], "en") == 0;
    }
    if (argc < 2 || argc != 2 + int{dark} + int{english}) {
        std::fprintf(stderr, "usage: %s <outdir> [dark] [en]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    setLanguage(english ? "en" : "pl");
    if (dark) {
        QApplication::setStyle("Fusion");
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(QPalette::Base, QColor(30, 30, 32));
        dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Button, QColor(60, 60, 64));
        dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        dark.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
        dark.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
        dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
        dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
        QApplication::setPalette(dark);
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(".")) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    auto& drivers = midi::VirtualDriver::instance();
    midi::setDrivers({&drivers});
    midi::VirtualIn& keyboard = drivers.addInput("Klawiatura USB");
    midi::VirtualIn& synthIn = drivers.addInput("Syntezator MIDI");
    midi::VirtualOut& synthOut = drivers.addOutput("Syntezator MIDI");
    drivers.addOutput("Moduł brzmieniowy");
    TForm1::messageBoxHook = [](const QString&, const QString&, unsigned type) {
        return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
    };

    createForms();
    TForm1* w = Form1;
    w->show();
    settleFor(100);
    bool ok = save(w, out, "main_idle.png");

    w->Image_LogoClick();
    settleFor(50);
    ok &= save(w, out, "main_about.png");
    w->Image_LogoClick();

    // A recording of 120,000 bytes, fed block by block as a driver would, then
    // a second of meter ticks for the rate.
    w->Button1Click();
    const std::vector<uint8_t> data = sysex(500, 240);
    for (size_t at = 0; at < data.size(); at += 240) {
        keyboard.inject(data.data() + at, 240);
        settleFor(0);
    }
    settleFor(1000);
    w->Image_Logo->setVisible(true);  // the blink may have caught it hidden
    ok &= save(w, out, "main_recording.png");
    w->Button2Click();
    settleFor(50);

    // Half of a 200,000-byte file sent. The run is posed, not paced (that
    // would take minutes): the flags and commands as a sending run sets them.
    const std::vector<uint8_t> file = sysex(1000, 200);
    std::copy(file.begin(), file.end(), w->state.playBuffer.begin());
    w->state.playLength = static_cast<int32_t>(file.size());
    w->state.playPos = w->state.playLength / 2;
    w->state.sending = true;
    w->setOptionsEnabled(false);
    for (QPushButton* b : {w->Button1, w->Button2, w->Button5, w->Button6, w->Button7}) b->setEnabled(false);
    w->setStatusText(0, sendingProgressText(w->state.playPos, w->state.playLength));
    w->setStatusText(1, rateText(2540.0));
    w->paintPlayView();
    settleFor(50);
    ok &= save(w, out, "main_sending.png");
    w->state.sending = false;

    w->PopupMenu1->popup(w->PaintBox1->mapToGlobal(QPoint(20, 20)));
    settleFor(100);
    ok &= save(w->PopupMenu1, out, "popup.png");
    w->PopupMenu1->hide();
    w->setOptionsEnabled(true);
    w->Prezentacjagraficzna1->popup(QPoint(300, 200));
    settleFor(100);
    ok &= save(w->Prezentacjagraficzna1, out, "menu_scale.png");
    w->Prezentacjagraficzna1->hide();
    w->Menu_Opcje->popup(QPoint(300, 200));
    settleFor(100);
    ok &= save(w->Menu_Opcje, out, "menu_opcje.png");
    w->Menu_Opcje->hide();

    w->state.selectedMidiIn = 2;
    Form2->show();
    settleFor(100);
    ok &= save(Form2, out, "form2.png");
    Form2->close();
    Form3->show();
    settleFor(100);
    ok &= save(Form3, out, "form3.png");
    Form3->close();

    // The request dialog with a request typed, and once more refusing a typo.
    w->state.selectedMidiOut = 2;
    requestDialog->show();
    requestDialog->RequestEdit->setText("F0 41 10 42 11 48 00 00 00 1D 10 0B F7");
    settleFor(100);
    ok &= save(requestDialog, out, "request.png");
    requestDialog->RequestEdit->setText("F0 41 10 42 11 48 00 00 00 1D 10 0G F7");
    requestDialog->SendButton->click();
    settleFor(50);
    ok &= save(requestDialog, out, "request_refused.png");
    requestDialog->close();

    // The identity dialog once the synthesizer has answered.
    identifyDialog->show();
    identifyDialog->SearchButton->click();
    QElapsedTimer searching;
    searching.start();
    bool answered = false;
    while (!identifyDialog->SearchButton->isEnabled() && searching.elapsed() < 10000) {
        if (!answered && synthOut.packetCount() > 0) {
            synthIn.inject({0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x42, 0x01, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0xF7});
            answered = true;
        }
        settleFor(10);
    }
    settleFor(50);
    ok &= save(identifyDialog, out, "identify.png");
    identifyDialog->close();

    // The message inspector on a loaded file of several makers, one message
    // cut short, one whose sum is wrong and stray bytes, with a message selected.
    std::vector<uint8_t> dump;
    auto message = [&dump](std::initializer_list<uint8_t> head, int length, bool close = true) {
        dump.push_back(0xF0);
        dump.insert(dump.end(), head);
        for (int i = static_cast<int>(head.size()) + 2; i < length; ++i) dump.push_back(static_cast<uint8_t>(i & 0x7F));
        if (close) dump.push_back(0xF7);
    };
    // A Roland data set whose address and data add up with its sum, or not.
    auto dataSet = [&dump](int length, int sumOff) {
        dump.insert(dump.end(), {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30});
        int sum = 0x40 + 0x01 + 0x30;
        for (int i = 9; i < length - 1; ++i) {
            dump.push_back(static_cast<uint8_t>(i & 0x7F));
            sum += i & 0x7F;
        }
        dump.push_back(static_cast<uint8_t>((128 - sum % 128 + sumOff) % 128));
        dump.push_back(0xF7);
    };
    dump.insert(dump.end(), {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    dataSet(266, 0);
    message({0x43, 0x10, 0x4C}, 9);
    message({0x7E, 0x7F, 0x06, 0x01}, 6);
    message({0x7E, 0x7F, 0x0D, 0x70, 0x02}, 31);  // MIDI-CI discovery
    message({0x00, 0x20, 0x33, 0x01}, 40);
    message({0x41, 0x10, 0x42}, 7, false);  // cut short by the next F0
    dataSet(12, 1);
    dump.insert(dump.end(), {0xF7, 0xFE});  // stray
    message({0x42, 0x30}, 1031);
    std::copy(dump.begin(), dump.end(), w->state.playBuffer.begin());
    w->state.playLength = static_cast<int32_t>(dump.size());
    ++w->state.playGeneration;
    w->Podgladkomunikatow1Click();
    messageInspector->Tabs->setCurrentIndex(1);
    messageInspector->Lists[1]->select(1);
    settleFor(100);
    ok &= save(messageInspector, out, "inspector.png");
    messageInspector->close();

    destroyForms();
    TForm1::messageBoxHook = nullptr;
    return ok ? 0 : 1;
}
