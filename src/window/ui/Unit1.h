#pragma once
// The main window: the engine's face. Its handlers forward to the engine's
// recording, sending and file logic, which show and enable through its Frontend side.

#include <QImage>
#include <QMainWindow>
#include <QString>
#include <array>
#include <functional>

#include "core/Frontend.h"
#include "engine/Engine.h"
#include "ui/MessageBoxes.h"
#include "ui/FileDialog.h"

class QAction;
class QMenu;
class QPainter;
class QPushButton;
class QTimer;
class QLabel;
class TPaintBox;
class TImage;
class TStatusBar;
class TShape;

enum TCloseAction { caNone, caHide, caFree, caMinimize };

constexpr int kScaleValues[10] = {5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};

class TForm1 : public QMainWindow, public Frontend {
public:
    explicit TForm1(Engine& engine);
    ~TForm1() override;

    Engine& engine;
    // The program's working data, the engine's: Form1->state.recCount.
    ProgramState& state;

    // Components, under their form names
    QPushButton* Button1 = nullptr;  // &Nagraj
    QPushButton* Button2 = nullptr;  // &Stop
    QPushButton* Button3 = nullptr;  // &Wyślij
    QPushButton* Button4 = nullptr;  // &Zatrzymaj
    QPushButton* Button5 = nullptr;  // &Zapisz do pliku...
    QPushButton* Button6 = nullptr;  // &Otwórz plik...
    QPushButton* Button7 = nullptr;  // &Resetuj
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;
    QLabel* Panel7 = nullptr;  // the coloured headers
    QLabel* Panel8 = nullptr;
    TShape* Shape1 = nullptr;
    TShape* Shape2 = nullptr;
    TShape* Shape3 = nullptr;
    QLabel* Label1 = nullptr;
    TPaintBox* PaintBox1 = nullptr;
    TPaintBox* PaintBox2 = nullptr;
    TImage* Image_Logo = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    QMenu* Menu_Opcje = nullptr;
    QAction* Ustawienia1 = nullptr;
    QAction* Ustawieniazaawansowane1 = nullptr;
    QMenu* Prezentacjagraficzna1 = nullptr;
    QAction* Podgladkomunikatow1 = nullptr;  // the message inspector
    QAction* Zadaniezrzutu1 = nullptr;       // a request sent, its answer recorded
    QAction* Ktojestpodlaczony1 = nullptr;   // who answers the identity request
    QAction* Zakocz1 = nullptr;
    QMenu* Jezyk1 = nullptr;  // "Język / Language": Polski, English
    void chooseLanguage(const QString& code);
    std::array<QAction*, 10> Menu_Prezentacja{};  // Menu_Prezentacja5 … 5000
    QMenu* PopupMenu1 = nullptr;
    QAction* Ustawieniagraficzne1 = nullptr;
    std::array<QAction*, 10> Menu_kulka{};  // Menu_kulka5 … 5000
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    FileDialog SaveDialog1{FileDialog::Save};
    FileDialog OpenDialog1{FileDialog::Open};
    // The four ball pictures (grey, blue, red, green), 9 × 10 pixels
    QImage Image1;
    QImage Image2;
    QImage Image3;
    QImage Image4;

    HWND Handle() const;

    // Start-up and end
    void FormCreate();
    void FormClose(TCloseAction& Action);
    void loadSettings();
    void saveSettings();

    // MIDI ports
    void listMidiDevices();
    bool openMidiIn();
    bool openMidiOut();
    void WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    void pumpMessages();

    // Recording
    void startRecording();
    void onInputOpened();
    void onInputData(HMIDIIN from, MIDIHDR* hdr);
    void onInputClosed(HMIDIIN from);
    void stopRecording();
    void resetRecording();
    void Timer1Timer();
    void showRecordCount();
    void showRecordRate();
    void checkFraming();

    // Sending
    void startSending();
    void sendNextPacket();
    void onOutputDone();
    void stopSending();
    void Timer2Timer();
    void showPlayRate();

    // Files
    void saveRecording();
    void loadPlayFile();
    void exportMidiFile();
    // Loads the file as "&Otwórz plik..." does with the name chosen, when that
    // button may be used: from the command line and from a drop.
    void openFile(const QString& fileName);
#ifndef _WIN32
    // The same by the name's bytes, which need not be UTF-8.
    void openPath(const std::string& path);
#endif

    // User interface
    void paintRecordView();
    void paintPlayView();
    void PaintBox1Paint(QPainter& canvas);
    void PaintBox2Paint(QPainter& canvas);
    void prepareBallPictures();
    void syncAtomChecks();
    void Menu_kulka10Click(QAction* Sender);
    void Menu_Prezentacja5Click(QAction* Sender);
    void setScaleFrom(const std::array<QAction*, 10>& items, QAction* Sender);
    void PaintBox1MouseDown(Qt::MouseButton Button, int X, int Y);
    void PaintBox2MouseDown(Qt::MouseButton Button, int X, int Y);
    void Image_LogoClick();
    void Zakocz1Click();
    void Ustawienia1Click();
    void Ustawieniazaawansowane1Click();
    void Podgladkomunikatow1Click();
    void Zadaniezrzutu1Click();
    void Ktojestpodlaczony1Click();
    // Records from MIDI IN while the request goes to MIDI OUT, until the rule holds.
    bool startRequest(const uint8_t* request, int32_t length, StopRule rule);
    bool requestActive() const { return engine.request().active(); }
    bool requestSent() const { return engine.request().sent(); }
    int32_t busyWait(int32_t ms);

    void Button1Click() { startRecording(); }
    void Button2Click() { stopRecording(); }
    void Button3Click() { startSending(); }
    void Button4Click() { stopSending(); }
    void Button5Click() { saveRecording(); }
    void Button6Click() { loadPlayFile(); }
    void Button7Click() { resetRecording(); }

    // MessageBoxA owned by this window, titled appTitle.
    int messageBox(const QString& text, unsigned type);
    // Tests read and answer message boxes through this hook.
    static std::function<int(const QString& text, const QString& title, unsigned type)> messageBoxHook;

    QString statusText(int panel) const;
    void setStatusText(int panel, const QString& text);
    void setOptionsEnabled(bool enabled);
    QString loadedFile() const { return loadedFile_; }
    // A window made anew over a running engine shows what it holds.
    void showAgain(const QString& loadedFile);
    // Loads under this name (a load that fails keeps the name before).
    void loadNamed(const QString& fileName);
    bool optionsEnabled() const;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // One local file dropped onto the window is opened.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // The engine's events, as this window shows them.
    void runChanged(Run run, bool running) override;
    void meterStarted(Run run) override;
    void busy(bool on) override;
    void recorded(int32_t count) override;
    void sendingAt(int32_t position) override;
    void sent(int32_t bytes, int32_t total) override;
    void rate(Run run, double bytesPerSecond) override;
    void loaded(const Loaded& l) override;
    void lost(Run run, const Loss& loss) override;
    void framingFaulty(bool error1, bool error2, bool error3) override;
    void problem(Problem p) override;
    bool confirmReplace(const QString& fileName) override;
    void requestEnded(int32_t answered) override;
    void runStarted(Run run);
    void runEnded(Run run);
    // The buttons a run of this direction disables.
    std::array<QPushButton*, 5> lockedBy(Run run) const;

    void buildComponents();
    void buildMenus();
    QWidget* client_ = nullptr;
    // The chosen ports, the loaded file and a sending's progress, in the
    // tooltips of the headers, the views and the status panels.
    void showWhereTo();
    QString loadingFile_;  // named to the load under way
    QString loadedFile_;
};

extern TForm1* Form1;
