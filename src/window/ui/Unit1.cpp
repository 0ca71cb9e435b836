/*
 * Builds the main window in code and shows the engine's events through the Frontend callbacks. The
 * constructor attaches to the engine, creates the widgets, menus, timers and shortcuts in
 * buildComponents, and then lays them out on a fixed-size client in FormCreate. MIDI events arrive
 * as posted MidiEvents, which event() hands to WndProc. A run's start and end lock and unlock the
 * button set that lockedBy gives, and start and stop its meter timer. showWhereTo refreshes the
 * port, file and progress tooltips after runs, sends and loads. Every dialog text goes through
 * messageBox, which a test hook can answer in place of a real box.
 */
#include "ui/Unit1.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <cstring>

#include "Version.h"
#include "core/MidiEvent.h"
#include "ui/Cursor.h"
#include "ui/Forms.h"
#include "ui/Logo.h"
#include "ui/Texts.h"
#include "ui/Widgets.h"
#include "ui/Words.h"

// Set by the constructor. The destructor clears it only while it still points at that window.
TForm1* Form1 = nullptr;

// Empty by default. When set, messageBox returns the hook's answer and shows no box at all.
std::function<int(const QString&, const QString&, unsigned)> TForm1::messageBoxHook;

// The engine has read the device lists and the stored settings.
TForm1::TForm1(Engine& e) : engine(e), state(e.state()) {
    // Form1 is set first, so it already names this window while the rest of the constructor runs.
    Form1 = this;
    engine.attach(*this);
    addNotificationTarget(this);
    // Without this, Qt never calls dragEnterEvent or dropEvent.
    setAcceptDrops(true);

    buildComponents();  // the form resource
    // The paint boxes are opaque (TPaintBox sets WA_OpaquePaintEvent).
    SaveDialog1.InitialDir = QString::fromStdString(state.LastDir);
    // Both dialogs start in the last directory kept in the engine's state.
    OpenDialog1.InitialDir = QString::fromStdString(state.LastDir);
    // FormCreate must come after buildComponents, because it places and fills the widgets that
    // buildComponents creates.
    FormCreate();
}

// The timers are stopped first, so no meter tick reaches a window that is being destroyed. Form1
// is cleared only if it still names this window, so a newer window made in its place keeps its
// pointer.
TForm1::~TForm1() {
    Timer1->stop();
    Timer2->stop();
    removeNotificationTarget(this);
    if (Form1 == this) Form1 = nullptr;
}

HWND TForm1::Handle() const { return handleOf(static_cast<QObject*>(const_cast<TForm1*>(this))); }

void TForm1::buildComponents() {
    // CustomizeWindowHint shows only the buttons listed here, and the maximize button is not among
    // them, which fits the fixed size set in FormCreate.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(formFont("MS Sans Serif"));
    client_ = new QWidget(this);
    setCentralWidget(client_);
    QWidget* c = client_;

    // Each header is inset 2 pixels inside its shape (469 − 465 = 4), so the shape shows as a
    // border around it.
    Shape1 = new TShape(c, QRect(2, 0, 469, 25));
    Panel7 = new THeader(c, Words::tr(">>> Rejestrowanie komunikatów System Exclusive"), kRedHeader,
                         QRect(4, 2, 465, 21));
    Shape2 = new TShape(c, QRect(2, 173, 469, 25));
    Panel8 = new THeader(c, Words::tr("<<< Wysyłanie komunikatów System Exclusive"), kBlueHeader,
                         QRect(4, 175, 465, 21));

    // All buttons share x = 8 and a size of 110 × 24; only their top edge differs.
    auto button = [&](const QString& caption, int top) {
        auto* b = new QPushButton(caption, c);
        b->setGeometry(8, top, 110, 24);
        b->setFont(formFont("Tahoma"));
        return b;
    };
    Button1 = button(Words::tr("&Nagraj"), 34);
    Button2 = button(Words::tr("&Stop"), 68);
    Button5 = button(Words::tr("&Zapisz do pliku..."), 104);
    Button7 = button(Words::tr("&Resetuj"), 139);
    Button6 = button(Words::tr("&Otwórz plik..."), 208);
    Button3 = button(Words::tr("&Wyślij"), 243);
    Button4 = button(Words::tr("&Zatrzymaj"), 278);
    {
        // The red text is set for both the active and the inactive group, so it stays red when the
        // window loses focus.
        QPalette p = Button1->palette();
        p.setColor(QPalette::Active, QPalette::ButtonText, Qt::red);
        p.setColor(QPalette::Inactive, QPalette::ButtonText, Qt::red);
        Button1->setPalette(p);
    }
    // The tab order follows the buttons from top to bottom (tops 34, 68, 104, 139, 208, 243, 278):
    // the recording group first, then the sending group.
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button5);
    setTabOrder(Button5, Button7);
    setTabOrder(Button7, Button6);
    setTabOrder(Button6, Button3);
    setTabOrder(Button3, Button4);
    // Each ButtonNClick forwards straight to the matching recording, sending or file action.
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });

    // The view holders take the window's colour: they draw no background.
    Panel1 = new QWidget(c);
    Panel2 = new QWidget(c);
    // Each paint box is a child of its holder. FormCreate sizes it to fill the holder.
    PaintBox1 = new TPaintBox(Panel1);
    PaintBox2 = new TPaintBox(Panel2);
    PaintBox1->setObjectName("PaintBox1");
    PaintBox2->setObjectName("PaintBox2");
    PaintBox1->OnPaint = [this](QPainter& p) { PaintBox1Paint(p); };
    PaintBox2->OnPaint = [this](QPainter& p) { PaintBox2Paint(p); };
    PaintBox1->OnMouseDown = [this](Qt::MouseButton b, int x, int y) { PaintBox1MouseDown(b, x, y); };
    PaintBox2->OnMouseDown = [this](Qt::MouseButton b, int x, int y) { PaintBox2MouseDown(b, x, y); };

    // Image1 to Image4 hold the grey, blue, red and green balls, in that order.
    Image1 = ballPicture(GreyBall);
    Image2 = ballPicture(BlueBall);
    Image3 = ballPicture(RedBall);
    Image4 = ballPicture(GreenBall);

    Image_Logo = new TImage(c);
    Image_Logo->setObjectName("Image_Logo");
    Image_Logo->setPixmap(logoPixmap());
    Image_Logo->setGeometry(435, 308, 32, 32);
    Image_Logo->setCursor(Qt::PointingHandCursor);
    Image_Logo->OnClick = [this] { Image_LogoClick(); };

    // Created after the views: the about panel lies above the sending view.
    Panel3 = new QWidget(c);
    Panel3->setObjectName("Panel3");
    Panel3->resize(168, 124);
    // Unlike the view holders, the about panel fills its own grey background. It stays hidden
    // until shown elsewhere.
    Panel3->setAutoFillBackground(true);
    {
        QPalette p = Panel3->palette();
        p.setColor(QPalette::Window, QColor(128, 128, 128));
        Panel3->setPalette(p);
    }
    Shape3 = new TShape(Panel3);
    Label1 = new QLabel(Panel3);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setFont(formFont("MS Sans Serif"));
    {
        QPalette p = Label1->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        Label1->setPalette(p);
    }
    Panel3->hide();

    StatusBar1 = new TStatusBar(c, 300);
    StatusBar1->setObjectName("StatusBar1");

    // Both meters tick every 450 ms. They are not started here: meterStarted starts the timer of
    // its run and runEnded stops it.
    Timer1 = new QTimer(this);
    Timer1->setInterval(450);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer2 = new QTimer(this);
    Timer2->setInterval(450);
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });

    buildMenus();

    // The usual keys beside the mnemonics; a locked button stays locked.
    auto shortcut = [this](QKeySequence keys, QPushButton* b) {
        auto* s = new QShortcut(keys, this);
        connect(s, &QShortcut::activated, this, [this, b] {
            if (!b)
                close();
            else if (b->isEnabled())
                b->click();
        });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), Button6);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), Button5);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), nullptr);
    Button6->setToolTip("Ctrl+O");
    Button5->setToolTip("Ctrl+S");

    describe(Button1, Words::tr("Nagraj"), Words::tr("Rozpoczyna nagrywanie z portu MIDI IN"));
    describe(Button2, Words::tr("Stop"), Words::tr("Kończy nagrywanie"));
    describe(Button5, Words::tr("Zapisz do pliku"), Words::tr("Zapisuje nagranie (Ctrl+S)"));
    describe(Button7, Words::tr("Resetuj"), Words::tr("Usuwa nagranie"));
    describe(Button6, Words::tr("Otwórz plik"), Words::tr("Wczytuje plik do wysłania (Ctrl+O)"));
    describe(Button3, Words::tr("Wyślij"), Words::tr("Wysyła wczytany plik do portu MIDI OUT"));
    describe(Button4, Words::tr("Zatrzymaj"), Words::tr("Przerywa wysyłanie"));
    describe(Panel7, Panel7->text());
    describe(Panel8, Panel8->text());
    describe(PaintBox1, Words::tr("Widok nagrania"));
    describe(PaintBox2, Words::tr("Widok wysyłania"));
    describe(Image_Logo, "Parvolin", Words::tr("Pokazuje i ukrywa informacje o programie"));
    describe(StatusBar1, Words::tr("Pasek stanu"));
    describe(Label1, Words::tr("O programie"));

    SaveDialog1.Title = Words::tr("Zapisz jako ...");
    SaveDialog1.Filter = saveFilterText();
    OpenDialog1.Title = Words::tr("Wczytaj plik System Exclusive ...");
    OpenDialog1.Filter = Words::tr("System Exclusive (*.syx)|*.syx|Wszystkie pliki (*.*)|*.*");
    OpenDialog1.DefaultExt = "*.syx";
    // The save dialog asks before overwriting; the open dialog also requires the file to exist.
    SaveDialog1.Options = FileDialog::ofOverwritePrompt | FileDialog::ofHideReadOnly | FileDialog::ofAllowMultiSelect |
                          FileDialog::ofPathMustExist | FileDialog::ofCreatePrompt | FileDialog::ofEnableSizing;
    OpenDialog1.Options = FileDialog::ofHideReadOnly | FileDialog::ofAllowMultiSelect | FileDialog::ofPathMustExist |
                          FileDialog::ofFileMustExist | FileDialog::ofEnableSizing;
}

void TForm1::buildMenus() {
    Menu_Opcje = menuBar()->addMenu(Words::tr("&Opcje"));
    Menu_Opcje->setObjectName("Menu_Opcje");
    Ustawienia1 = Menu_Opcje->addAction(Words::tr("&Ustawienia..."));
    Ustawieniazaawansowane1 = Menu_Opcje->addAction(Words::tr("&Zaawansowane..."));
    Prezentacjagraficzna1 = Menu_Opcje->addMenu(Words::tr("Prezentacja graficzna"));
    Podgladkomunikatow1 = Menu_Opcje->addAction(Words::tr("&Podgląd komunikatów..."));
    Zadaniezrzutu1 = Menu_Opcje->addAction(Words::tr("Żą&danie zrzutu..."));
    Ktojestpodlaczony1 = Menu_Opcje->addAction(Words::tr("Kto &jest podłączony..."));
    Menu_Opcje->addSeparator();
    Zakocz1 = Menu_Opcje->addAction(Words::tr("Za&kończ"));
    connect(Ustawienia1, &QAction::triggered, this, [this] { Ustawienia1Click(); });
    connect(Ustawieniazaawansowane1, &QAction::triggered, this, [this] { Ustawieniazaawansowane1Click(); });
    connect(Zakocz1, &QAction::triggered, this, [this] { Zakocz1Click(); });
    connect(Podgladkomunikatow1, &QAction::triggered, this, [this] { Podgladkomunikatow1Click(); });
    connect(Zadaniezrzutu1, &QAction::triggered, this, [this] { Zadaniezrzutu1Click(); });
    connect(Ktojestpodlaczony1, &QAction::triggered, this, [this] { Ktojestpodlaczony1Click(); });
    // In both languages, so that either reader finds it.
    Jezyk1 = Menu_Opcje->addMenu(QString::fromUtf8("Język / Language"));
    Jezyk1->setObjectName("Jezyk1");
    // A QActionGroup is exclusive by default, so exactly one language stays checked. The first
    // mark comes from language().
    auto* languages = new QActionGroup(this);
    for (const auto& [code, name] : {std::pair{"pl", "Polski"}, std::pair{"en", "English"}}) {
        QAction* a = Jezyk1->addAction(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setChecked(language() == QLatin1String(code));
        languages->addAction(a);
        // The language code is captured by value as a QString, so each action keeps its own code
        // after the loop ends.
        connect(a, &QAction::triggered, this, [this, c = QString::fromLatin1(code)] { chooseLanguage(c); });
    }

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    // The bold default item is a title line above the scale items, set off by the separator.
    Ustawieniagraficzne1 = PopupMenu1->addAction(Words::tr("Prezentacja graficzna:"));
    QFont bold = PopupMenu1->font();
    bold.setBold(true);
    Ustawieniagraficzne1->setFont(bold);
    PopupMenu1->setDefaultAction(Ustawieniagraficzne1);
    PopupMenu1->addSeparator();

    // Radio items: the handlers set the marks themselves (syncAtomChecks), so
    // the groups only give the radio look and one mark at a time.
    auto* popupGroup = new QActionGroup(this);
    popupGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    auto* mainGroup = new QActionGroup(this);
    mainGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // Each scale value gets two actions with the same caption: one in the popup menu and one in
    // the Options submenu. Both are stored at the same index, so Menu_kulka[i] and
    // Menu_Prezentacja[i] both stand for kScaleValues[i]. For example, i = 3 gives "Menu_kulka50"
    // and "Menu_Prezentacja50".
    for (int i = 0; i < 10; ++i) {
        const QString caption = Words::tr("1 kulka = %1 bajtów").arg(kScaleValues[i]);
        QAction* k = PopupMenu1->addAction(caption);
        k->setObjectName(QString("Menu_kulka%1").arg(kScaleValues[i]));
        k->setCheckable(true);
        popupGroup->addAction(k);
        Menu_kulka[i] = k;
        connect(k, &QAction::triggered, this, [this, k] { Menu_kulka10Click(k); });
        QAction* m = Prezentacjagraficzna1->addAction(caption);
        m->setObjectName(QString("Menu_Prezentacja%1").arg(kScaleValues[i]));
        m->setCheckable(true);
        mainGroup->addAction(m);
        Menu_Prezentacja[i] = m;
        connect(m, &QAction::triggered, this, [this, m] { Menu_Prezentacja5Click(m); });
    }
    // The first scale is marked at build time. FormCreate's syncAtomChecks then sets the marks
    // from the state.
    Menu_kulka[0]->setChecked(true);
    Menu_Prezentacja[0]->setChecked(true);
}

void TForm1::FormCreate() {
    // The window manager owns the frame, so the client is what is fixed: what
    // a 626 × 414 window with a 3-pixel frame, its caption and one menu line
    // leaves, 620 × 366 below the menu. The layout below depends on it alone.
    client_->setFixedSize(620, 366);
    // The menu bar's height is added to the client's, so the client stays 620 × 366 whatever
    // height the menu takes.
    setFixedSize(620, 366 + menuBar()->sizeHint().height());
    move(285, 170);
    const int CW = client_->width(), CH = client_->height();

    setApplicationTitle(QStringLiteral("Parvolin " PARVOLIN_VERSION));
    setWindowTitle(applicationTitle());
    // The title is copied into the state's fixed char buffer, cut to its size minus one and
    // zero-filled first, so the copy always ends in a zero. messageBox reads this buffer back as
    // every box's title.
    char (&appTitle)[sizeof state.appTitle] = state.appTitle;
    const QByteArray title = windowTitle().toUtf8().left(sizeof appTitle - 1);
    std::memset(appTitle, 0, sizeof appTitle);
    std::memcpy(appTitle, title.constData(), static_cast<size_t>(title.size()));

    Label1->setText(aboutText());
    // The about panel sits near the bottom-right corner: x = 620 − 168 − 48 = 404 and y = 366 −
    // 124 − 34 = 208.
    Panel3->move(CW - Panel3->width() - 48, CH - Panel3->height() - 34);
    const int PW = Panel3->width(), PH = Panel3->height();
    Shape3->setGeometry(0, 0, PW, PH);
    Label1->setGeometry(0, 8, PW, PH);
    // Both views are 620 − 170 = 450 wide, starting at x = 125, just right of the buttons, which
    // end at 118.
    Panel1->setGeometry(125, 33, CW - 170, 130);
    Panel2->setGeometry(125, 207, CW - 170, 130);
    PaintBox1->setGeometry(0, 0, Panel1->width(), Panel1->height());
    PaintBox2->setGeometry(0, 0, Panel2->width(), Panel2->height());
    // The anchored controls follow the client's growth from its designed 473.
    const int grow = CW - 473;
    Image_Logo->move(435 + grow, 308);
    Shape1->resize(469 + grow, 25);
    Panel7->resize(465 + grow, 21);
    Shape2->resize(469 + grow, 25);
    Panel8->resize(465 + grow, 21);
    // The status bar takes the bottom 21 pixels, from y = 345.
    StatusBar1->setGeometry(0, CH - 21, CW, 21);
    // The welcome text is set before the pictures, marks and tooltips are prepared.
    setStatusText(0, Words::tr(" Witam w programie Parvolin."));
    prepareBallPictures();
    syncAtomChecks();
    showWhereTo();
}

bool TForm1::event(QEvent* e) {
    // A posted MidiEvent carries the message and its two parameters to WndProc. The event then
    // still goes on to QMainWindow, whose result is returned.
    if (e->type() == MidiEvent::eventType()) {
        auto* m = static_cast<MidiEvent*>(e);
        WndProc(m->msg, m->wParam, m->lParam);
    }
    return QMainWindow::event(e);
}

void TForm1::closeEvent(QCloseEvent* e) {
    // The action starts as caHide. Only if FormClose changes it to caNone is the close refused;
    // every other value lets the window close.
    TCloseAction action = caHide;
    FormClose(action);
    if (action == caNone)
        e->ignore();
    else
        e->accept();
}

namespace {
// The one local file a drag carries, or nothing.
QString droppedFile(const QMimeData* m) {
    // Several files, a URL that is not a local file, or no URLs at all give an empty name.
    if (!m || !m->hasUrls() || m->urls().size() != 1 || !m->urls()[0].isLocalFile()) return {};
    return m->urls()[0].toLocalFile();
}
}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* e) {
    // Both run directions lock Button6, so a file is accepted only while no run holds that button.
    if (Button6->isEnabled() && !droppedFile(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* e) {
    const QString file = droppedFile(e->mimeData());
    // The button is checked again at the drop, since a run may have started between the drag's
    // entry and the drop.
    if (!Button6->isEnabled() || file.isEmpty()) return;
    e->acceptProposedAction();
    openFile(file);
}

int TForm1::messageBox(const QString& text, unsigned type) {
    QString title = QString::fromUtf8(state.appTitle);
    // The cursor guard lives for the whole call, the hook's answer included.
    const NormalCursorWhileShown normalCursor;
    if (messageBoxHook) return messageBoxHook(text, title, type);
    QMessageBox box(this);
    box.setWindowTitle(title);
    box.setText(text);
    // Only one icon is chosen, in this order of precedence: error, then question, then
    // information.
    if (type & MB_ICONERROR)
        box.setIcon(QMessageBox::Critical);
    else if (type & MB_ICONQUESTION)
        box.setIcon(QMessageBox::Question);
    else if (type & MB_ICONINFORMATION)
        box.setIcon(QMessageBox::Information);
    // The low four bits choose the button set. Only MB_YESNO gives Yes and No; any other value
    // gets a single OK and returns IDOK. With MB_DEFBUTTON2, No is the default button.
    if ((type & 0xF) == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(type & MB_DEFBUTTON2 ? QMessageBox::No : QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

QString TForm1::statusText(int panel) const { return StatusBar1->panelText(panel); }

void TForm1::setStatusText(int panel, const QString& text) { StatusBar1->setPanelText(panel, text); }

// The whole Options menu is enabled or disabled through its menu-bar action.
void TForm1::setOptionsEnabled(bool enabled) { Menu_Opcje->menuAction()->setEnabled(enabled); }

bool TForm1::optionsEnabled() const { return Menu_Opcje->menuAction()->isEnabled(); }

void TForm1::runChanged(Run run, bool running) {
    if (running)
        runStarted(run);
    else
        runEnded(run);
    // Tooltips are refreshed after both a start and an end, because the sending tooltip changes
    // with the run.
    showWhereTo();
}

namespace {
std::string chosenName(const std::array<std::string, kDeviceSlots>& names, int32_t chosen, int32_t count) {
    // The chosen number is 1-based and must lie within both the reported count and the table. For
    // example, chosen = 3 with count = 2 gives an empty name, and chosen = 0 means no port is
    // chosen.
    return chosen >= 1 && chosen <= count && chosen <= kDeviceSlots ? names[static_cast<size_t>(chosen - 1)] : "";
}
}  // namespace

void TForm1::showWhereTo() {
    const QString in = portTipText(true, chosenName(state.inFullNames, state.selectedMidiIn, state.numMidiIn));
    const QString out = portTipText(false, chosenName(state.outFullNames, state.selectedMidiOut, state.numMidiOut));
    const QString file = loadedFile_.isEmpty() ? QString() : loadedNameText(QFileInfo(loadedFile_).fileName());
    Panel7->setToolTip(in);
    PaintBox1->setToolTip(in);
    // The sending header lists the port and then the file. The sending view shows only the file
    // once one is loaded.
    Panel8->setToolTip(file.isEmpty() ? out : out + '\n' + file);
    PaintBox2->setToolTip(file.isEmpty() ? out : file);
    QString now = file;
    // While sending, the first status panel's tooltip shows the progress in place of the file
    // name.
    if (state.sending) {
        const SendProgress p = engine.sender().progress();
        now = sendDetailText(p.message, p.messages, p.remainingMs);
    }
    StatusBar1->setPanelToolTip(0, now);
    StatusBar1->setPanelToolTip(1, in + '\n' + out);
}

void TForm1::runStarted(Run run) {
    setOptionsEnabled(false);
    // A run locks its buttons and the Options menu. Starting a sending also makes the logo
    // visible.
    for (QPushButton* b : lockedBy(run)) b->setEnabled(false);
    if (run == Run::Sending) Image_Logo->setVisible(true);
}

void TForm1::meterStarted(Run run) {
    // Starting a sending clears the rate panel. The recording meter uses Timer1 and the sending
    // meter uses Timer2.
    if (run == Run::Sending) setStatusText(1, QString());
    (run == Run::Recording ? Timer1 : Timer2)->start();
}

void TForm1::runEnded(Run run) {
    (run == Run::Recording ? Timer1 : Timer2)->stop();
    // Releasing a sending re-enables Button5 to Button7, which a recording also locks.
    for (QPushButton* b : lockedBy(run)) b->setEnabled(true);
    // Between a verified run's takes the menu stays shut: its verdict is still to come.
    setOptionsEnabled(!engine.verified().active());
    Image_Logo->setVisible(true);
    // A request goes out while its answer is recorded: the recording keeps its locks.
    if (run == Run::Sending && state.recording) runStarted(Run::Recording);
}

void TForm1::busy(bool on) { setScreenCursor(on ? crHourGlass : crDefault); }

void TForm1::recorded(int32_t count) {
    paintRecordView();
    setStatusText(0, recordedCountText(count));
    // The accessible text is trimmed, because status texts can carry padding spaces, like the
    // leading one of the welcome text.
    PaintBox1->setAccessibleDescription(recordedCountText(count).trimmed());
}

// The position is not used here; paintPlayView redraws the sending view.
void TForm1::sendingAt(int32_t) { paintPlayView(); }

void TForm1::sent(int32_t bytes, int32_t total) {
    setStatusText(0, sendingProgressText(bytes, total));
    PaintBox2->setAccessibleDescription(sendingProgressText(bytes, total).trimmed());
    // The progress tooltip from showWhereTo is refreshed on every report.
    showWhereTo();
}

// Both runs report their rate to the same second panel.
void TForm1::rate(Run, double bytesPerSecond) { setStatusText(1, rateText(bytesPerSecond)); }

void TForm1::loaded(const Loaded& l) {
    // The name being loaded becomes the loaded name only when the engine reports the load. A load
    // that never reports keeps the earlier name.
    loadedFile_ = loadingFile_;
    showWhereTo();
    PaintBox2->setAccessibleDescription(loadedFileText(l.length).trimmed());
    paintPlayView();
    setStatusText(0, loadedFileText(l.length));
    setStatusText(1, QString());
    // The box about left-out data comes last, after the view and the panels already show the load.
    if (const QString cut = loadCutText(l); !cut.isEmpty()) messageBox(cut, MB_OK | MB_ICONINFORMATION);
}

void TForm1::lost(Run, const Loss& loss) {
    messageBox(lossText(loss.bytes, loss.xruns, loss.overran), MB_OK | MB_ICONINFORMATION);
}

void TForm1::framingFaulty(bool error1, bool error2, bool error3) {
    // The three flags go into FramingResult in the order they arrive.
    messageBox(QString::fromStdString(framingText({error1, error2, error3})), MB_OK | MB_ICONINFORMATION);
}

void TForm1::problem(Problem p) {
    const BoxText box = problemBox(p);
    messageBox(box.text, box.type);
}

bool TForm1::confirmReplace(const QString& fileName) {
    // Only the file's base name is shown. No is the default button, so only an explicit Yes
    // replaces the file.
    return messageBox(replaceQuestion(QFileInfo(fileName).fileName()), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
           IDYES;
}

void TForm1::showAgain(const QString& loadedFile) {
    loadedFile_ = loadedFile;
    // The count is written only when something is recorded; otherwise panel 0 keeps the welcome
    // text.
    if (state.recCount > 0) setStatusText(0, recordedCountText(state.recCount));
    showWhereTo();
}

void TForm1::requestEnded(int32_t answered) {
    // A request that drew at least one answer leaves the panel as it is.
    if (answered == 0) setStatusText(1, noAnswerText());
}

// Each run locks the other direction's buttons and the three file buttons (5, 6, 7). Its own
// buttons stay usable, so a recording can still be stopped with Button2.
std::array<QPushButton*, 5> TForm1::lockedBy(Run run) const {
    if (run == Run::Recording) return {Button3, Button4, Button5, Button6, Button7};
    return {Button1, Button2, Button5, Button6, Button7};
}
