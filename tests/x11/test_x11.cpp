// The windows as an X11 window system has them, on a display server of this
// test's own (Xvfb): every title exactly its caption, and the program itself
// starting and closing with status 0 when its close box is used.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <functional>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "support/WindowTest.h"
#include "ui/FileDialog.h"

namespace {

// Xvfb on the first free display; it names the display once it is ready.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number_ += c;
        close(fds[0]);
    }
    ~Xvfb() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool running() const { return !number_.empty(); }
    std::string display() const { return ":" + number_; }

private:
    pid_t pid_ = -1;
    std::string number_;
};

QString run(const QString& program, const QStringList& args, int timeoutMs = 20000) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");  // xprop writes UTF-8 titles as they are
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) p.kill();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

struct Titles {
    QString netWmName;  // _NET_WM_NAME, what window managers show
    QString wmName;     // WM_NAME, the older property
};

QString property(WId id, const char* name) {
    const QString out = run("xprop", {"-id", QString::number(id), "-notype", name});
    const int q = out.indexOf('"');
    return q < 0 ? out : out.mid(q + 1).chopped(1);
}

// Reads the window's titles, waiting a little for them to reach the server.
Titles titlesOf(QWidget* window, const QString& expected) {
    Titles t;
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        t = {property(window->winId(), "_NET_WM_NAME"), property(window->winId(), "WM_NAME")};
        if (t.netWmName == expected && t.wmName == expected) break;
        QTest::qWait(50);
    }
    return t;
}

using Titles11 = WindowTest;

TEST_F(Titles11, EveryWindowShowsExactlyItsCaption) {
    TForm1::messageBoxHook = nullptr;
    FileDialog::hook = nullptr;
    addIn("Klawiatura");
    addOut("Syntezator");
    makeWindow();
    w->show();
    const Titles main = titlesOf(w, "Parvolin 1.2.2");
    EXPECT_EQ(main.netWmName.toStdString(), "Parvolin 1.2.2");
    EXPECT_EQ(main.wmName.toStdString(), "Parvolin 1.2.2");

    w->state.recCount = 1;  // the save dialog opens only over a recording
    struct Case {
        const char* caption;
        std::function<void()> command;
    };
    const Case cases[] = {
        {"Ustawienia", [this] { w->Ustawienia1Click(); }},
        {"Ustawienia zaawansowane", [this] { w->Ustawieniazaawansowane1Click(); }},
        {"Zapisz jako ...", [this] { w->Button5Click(); }},
        {"Wczytaj plik System Exclusive ...", [this] { w->Button6Click(); }},
        {"Parvolin 1.2.2", [this] { w->messageBox("Port MIDI IN zajęty !", MB_OK | MB_ICONERROR); }},
    };
    for (const Case& c : cases) {
        Titles t;
        withModal(c.command, [&](QDialog* d) {
            t = titlesOf(d, c.caption);
            d->reject();
        });
        EXPECT_EQ(t.netWmName.toStdString(), c.caption);
        EXPECT_EQ(t.wmName.toStdString(), c.caption);
    }
}

// Sends what a window manager's close box sends: WM_DELETE_WINDOW, and waits
// for the server's answer before hanging up. Xvfb drops what is still unread
// on a connection that has hung up, so a request sent just before closing the
// connection may never reach the window; a window manager stays connected.
// False if the server refused the request.
bool closeBox(xcb_window_t window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(r);
        return a;
    };
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = atom("WM_PROTOCOLS");
    e.data.data32[0] = atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e)));
    const bool taken = error == nullptr && xcb_connection_has_error(c) == 0;
    free(error);
    xcb_disconnect(c);
    return taken;
}

// Built with the sanitizers, the program's exit status also says that no leak
// was reported at the end.
TEST(Program, StartsAndClosesWithStatusZero) {
    QTemporaryDir config;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    program.setProcessEnvironment(env);
    program.start(PARVOLIN_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted());
    const QString window =
        run("xdotool", {"search", "--sync", "--pid", QString::number(program.processId()), "--name", "^Parvolin 1.2.2$"},
            60000);
    ASSERT_FALSE(window.isEmpty()) << program.readAllStandardError().toStdString();
    // At once: a close asked for as soon as the window is there is carried out.
    ASSERT_TRUE(closeBox(window.split('\n').first().toUInt()));
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(config.path() + "/Parvolin/Parvolin.conf"));  // the close guard ran
}

// The windows of the program with that title, as xdotool lists them; waits
// until there are `count` of them.
QStringList windowsOf(const QProcess& program, int count) {
    QStringList found;
    for (int i = 0; i < 600 && found.size() < count; ++i) {
        found = run("xdotool", {"search", "--pid", QString::number(program.processId()), "--name", "^Parvolin 1.2.2$"})
                    .split('\n', Qt::SkipEmptyParts);
        if (found.size() < count) QTest::qWait(100);
    }
    return found;
}

// Started as a file manager starts it, with a file: the window opens with the
// file loaded (the close stores its folder as the last one used), or with the
// open button's box about it; a file named like a command opens as ./NAME.
TEST(Program, OpensTheFileItIsStartedWith) {
    QTemporaryDir config, files;
    QFile good(files.filePath("bank.syx")), broken(files.filePath("list"));
    ASSERT_TRUE(good.open(QIODevice::WriteOnly) && broken.open(QIODevice::WriteOnly));
    good.write(QByteArray::fromHex("F07E7F0601F7"));
    broken.write(QByteArray("MThd\x00\x00\x00\x06", 8));  // a MIDI file that does not parse
    good.close();
    broken.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(PARVOLIN_PROGRAM, {good.fileName()});
    ASSERT_TRUE(program.waitForStarted());
    const QStringList window = windowsOf(program, 1);
    ASSERT_EQ(window.size(), 1) << program.readAllStandardError().toStdString();
    ASSERT_TRUE(closeBox(window.first().toUInt()));
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0);
    QFile stored(config.path() + "/Parvolin/Parvolin.conf");
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(stored.readAll()).contains(files.path())) << "the file was not loaded";

    QProcess named;
    named.setProcessEnvironment(env);
    named.setWorkingDirectory(files.path());
    named.start(PARVOLIN_PROGRAM, {"./list"});
    ASSERT_TRUE(named.waitForStarted());
    EXPECT_EQ(windowsOf(named, 2).size(), 2) << "the main window and the box about the file";
    named.kill();
    named.waitForFinished();

    // Qt's own options are the window's, before a file or alone.
    for (const QStringList& args : {QStringList{"-platform", "xcb", good.fileName()}, QStringList{"-platform", "xcb"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess qtOptions;
        qtOptions.setProcessEnvironment(env);
        qtOptions.start(PARVOLIN_PROGRAM, args);
        ASSERT_TRUE(qtOptions.waitForStarted());
        EXPECT_EQ(windowsOf(qtOptions, 1).size(), 1) << qtOptions.readAllStandardError().toStdString();
        qtOptions.kill();
        qtOptions.waitForFinished();
    }
}

}  // namespace

int main(int argc, char** argv) {
    Xvfb server;
    if (!server.running()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", server.display().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    // Qt's own file dialog, whose window the test can read.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
