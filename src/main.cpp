#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QFile>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "ui/Forms.h"
#include "ui/Logo.h"
#include "ui/Unit1.h"

namespace {

void showException(const char* what) {
    QMessageBox::critical(nullptr, applicationTitle(), QString::fromUtf8(what));
}

// An exception escaping an event handler ends the program as one escaping
// start-up does: shown in the standard box, exit code 0.
class ParvolinApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override {
        try {
            return QApplication::notify(receiver, e);
        } catch (const std::exception& ex) {
            showException(ex.what());
            QCoreApplication::exit(0);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const QString language = takeLanguageOption(argc, argv);
    if (language == QLatin1String("?")) {
        std::fputs("parvolin: --lang takes en or pl\n", stderr);
        return 2;
    }
    // Arguments ask for the command line, which needs no display, but a lone
    // file's name, which a file manager passes to open it, and Qt's own options.
    const StartChoice start = chooseStart(std::vector<std::string>(argv, argv + argc));
    if (!start.window) return runCommandLine(argc, argv);
    const std::string file = start.file;
    ParvolinApplication app(argc, argv);
    try {
        QGuiApplication::setDesktopFileName(QStringLiteral(PARVOLIN_APP_ID));
        QApplication::setWindowIcon(QIcon(logoPixmap()));
        startLanguage(language);
        createForms();
        if (!language.isEmpty()) Form1->state.Language = language.toStdString();  // stored as the menu stores it
        Form1->show();
        // Once the window is up, so that a box about the file stands over it.
        if (!file.empty()) QTimer::singleShot(0, Form1, [file] { Form1->openPath(file); });
        app.exec();
        destroyForms();
    } catch (const std::exception& ex) {
        showException(ex.what());
    }
    return 0;
}
