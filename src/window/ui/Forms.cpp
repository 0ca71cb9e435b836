/*
 * Holds the window's start-up pieces: its title, its language and installed translators, the
 * choice from the command line between window and command line, and the making, remaking and
 * removing of the main form and its dialogs over one engine. The engine pointer is private to this
 * file, so createForms must run before rebuildForms or destroyForms. setLanguage and
 * loadToolkitTranslations each keep their one installed translator in a QPointer, so a later call
 * removes the earlier one first.
 */
#include "ui/Forms.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <set>
#include <sys/stat.h>

#include "core/SettingsStore.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/MessageInspector.h"
#include "ui/IdentifyDialog.h"
#include "ui/RequestDialog.h"

namespace {
QString title = QStringLiteral("Parvolin");
}

QString applicationTitle() { return title; }

void setApplicationTitle(const QString& t) { title = t; }

void loadToolkitTranslations(const QLocale& locale) {
    // A QPointer reads null once the translator is gone, for example with its parent application,
    // and deleting null does nothing, so the first call and a call after shutdown are harmless.
    static QPointer<QTranslator> loaded;
    delete loaded;  // leaves the application's list itself
    auto* translator = new QTranslator(QCoreApplication::instance());
    // Looks for the "qtbase" file of the locale, joined with "_", in Qt's translation folder. When
    // none is found, no toolkit translator stays installed, since the earlier one is already
    // deleted, and Qt's texts stay as built in.
    if (translator->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        loaded = translator;
    } else {
        delete translator;
    }
}

namespace {

// Qt's own options of a window, which QApplication takes out of the arguments;
// "--name" is read as "-name".
bool isToolkitOption(const std::string& a, bool& takesValue) {
    // "-style fusion" gives name "style", which takes a value, so the caller skips "fusion".
    // "-reverse" stands alone. "--style=fusion" carries its value, so takesValue is false.
    // "qmljsdebugger" counts only in its "=" form.
    static const std::set<std::string> withValue = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
        "qwindowtitle", "display", "geometry", "style", "stylesheet", "session", "title", "name"};
    static const std::set<std::string> alone = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    // A lone "-" or a word not starting with '-' is no option; takesValue is then left as the
    // caller set it.
    if (a.size() < 2 || a[0] != '-') return false;
    std::string name = a.substr(a.starts_with("--") ? 2 : 1);
    if (const auto eq = name.find('='); eq != std::string::npos) {
        name.resize(eq);
        takesValue = false;
        return withValue.contains(name) || name == "qmljsdebugger";
    }
    takesValue = withValue.contains(name);
    return takesValue || alone.contains(name);
}

}  // namespace

// Keeps every argument after the program's name that is not a Qt option or its value. Example:
// {"prog", "-platform", "xcb", "song.syx"} leaves rest {"song.syx"}, which gives {true,
// "song.syx"} when that file exists and is no folder.
StartChoice chooseStart(const std::vector<std::string>& arguments) {
    std::vector<std::string> rest;
    for (size_t i = 1; i < arguments.size(); ++i) {
        bool takesValue = false;
        // "--" itself goes into rest with all that follows, so a following name is never read as
        // an option.
        if (arguments[i] == "--") {
            rest.insert(rest.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
            break;
        }
        if (!isToolkitOption(arguments[i], takesValue)) {
            rest.push_back(arguments[i]);
            continue;
        }
        // Skips the option's value. For an option given last, i moves past the end and the loop
        // stops.
        if (takesValue) ++i;
    }
    if (rest.empty()) return {true, {}};
    // Only {"--", name} may have two entries; afterEnd turns off the command-word check, so "--
    // list" opens a file named "list".
    const bool afterEnd = rest.size() == 2 && rest[0] == "--";
    if (rest.size() != 1 && !afterEnd) return {};
    const std::string& name = rest.back();
    static const std::set<std::string> words = {"list", "send", "record", "loopback", "-h", "-?", "--help",
                                                "--help-all", "-v", "--version"};
    if (name.empty() || (!afterEnd && words.contains(name))) return {};
    struct stat st {};
    // The name must be something stat reaches and no folder; otherwise the command line gets it
    // and reports it.
    if (::stat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
    return {true, name};
}

namespace {
// Polish until setLanguage runs.
QString chosenLanguage = QStringLiteral("pl");
}

void setLanguage(const QString& code) {
    static QPointer<QTranslator> words;
    delete words;
    // Any code but "en", including an empty or unknown one, becomes "pl". Only English loads a
    // translation file, because the texts are written in Polish. The English translator is deleted
    // first, so switching back to Polish removes it.
    chosenLanguage = code == QLatin1String("en") ? code : QStringLiteral("pl");
    if (chosenLanguage == QLatin1String("en")) {
        auto* t = new QTranslator(QCoreApplication::instance());
        if (t->load(QStringLiteral(":/i18n/parvolin_en.qm"))) {
            QCoreApplication::installTranslator(t);
            words = t;
        } else {
            delete t;
        }
    }
    loadToolkitTranslations(QLocale(chosenLanguage == QLatin1String("en") ? QLocale::English : QLocale::Polish));
}

QString language() { return chosenLanguage; }

// With no option, the stored setting decides, and a stored value other than "en", even an empty
// one, gives Polish.
void startLanguage(const QString& option) {
    setLanguage(option.isEmpty() ? QString::fromStdString(settings::storedLanguage()) : option);
}

// Example: argc 4, {"prog", "--lang", "en", "x"}. At i = 1 code becomes "en" and taken is 2. The
// shift copies argv[3] to argv[1] and argv[4], the terminating null, to argv[2], and argc becomes
// 2. With several valid options the last one wins. A bare "--lang" given last has no value and
// stays in argv.
QString takeLanguageOption(int& argc, char** argv) {
    QString code;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        int taken = 0;
        if (a == "--lang" && i + 1 < argc) {
            code = QString::fromLocal8Bit(argv[i + 1]);
            taken = 2;
        } else if (a.startsWith("--lang=")) {
            code = QString::fromLocal8Bit(a.mid(7));
            taken = 1;
        }
        if (taken == 0) continue;
        // The bound j + taken <= argc also moves argv[argc], so the list stays null-terminated.
        for (int j = i; j + taken <= argc; ++j) argv[j] = argv[j + taken];
        argc -= taken;
        // Returns at the first unknown code, after removing it; later arguments are not scanned or
        // removed.
        if (code != QLatin1String("en") && code != QLatin1String("pl")) return QStringLiteral("?");
        // Looks again at index i, which now holds the argument that was shifted down.
        --i;
    }
    return code;
}

namespace {
// Made before the window and gone after it: the window and its dialogs hold it.
Engine* engine = nullptr;
}  // namespace

// The engine comes first because every form takes it. The dialogs are given Form1 as owner, so
// Form1 must exist before them.
void createForms() {
    engine = new Engine;
    new TForm1(*engine);  // sets Form1
    Form2 = new TForm2(*engine, Form1);
    Form3 = new TForm3(*engine, Form1);
    messageInspector = new MessageInspector(*engine, Form1);
    requestDialog = new RequestDialog(*engine, Form1);
    identifyDialog = new IdentifyDialog(*engine, Form1);
}

// Position, visibility and loaded file are read from the old window first, because it is deleted.
// The dialogs go before the old window, which owns them, and messageInspector is cleared by its
// own destructor.
void rebuildForms() {
    TForm1* old = Form1;
    const QPoint place = old->pos();
    const bool shown = old->isVisible();
    const QString loaded = old->loadedFile();
    delete identifyDialog;
    identifyDialog = nullptr;
    delete requestDialog;
    requestDialog = nullptr;
    delete messageInspector;
    delete Form3;
    Form3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    new TForm1(*engine);  // sets Form1, and is the engine's face from here on
    // The old window goes only after the new one has taken over Form1.
    delete old;
    Form2 = new TForm2(*engine, Form1);
    Form3 = new TForm3(*engine, Form1);
    messageInspector = new MessageInspector(*engine, Form1);
    requestDialog = new RequestDialog(*engine, Form1);
    identifyDialog = new IdentifyDialog(*engine, Form1);
    // The new window gets the old one's file, then its place. It is shown only if the old one was
    // visible.
    Form1->showAgain(loaded);
    Form1->move(place);
    if (shown) Form1->show();
}

// Deletes the dialogs before the window that owns them and the engine last, since every form holds
// a reference to it. The pointers left set are cleared by the destructors of their objects.
void destroyForms() {
    delete identifyDialog;
    identifyDialog = nullptr;
    delete requestDialog;
    requestDialog = nullptr;
    delete messageInspector;  // clears messageInspector
    delete Form3;
    Form3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;  // clears Form1
    delete engine;
    engine = nullptr;
}
