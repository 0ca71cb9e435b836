#pragma once

#include <string>
#include <vector>

#include <QString>
#include <QStringList>

// Creates the forms in start-up order and destroys them again.
void createForms();
void destroyForms();
// Makes the window and its dialogs anew over the same engine, as a new
// language needs; only while nothing runs. The recording and the loaded file stay.
void rebuildForms();

// The application's title: "Parvolin" until the main window's FormCreate, then
// its caption. Not Qt's display name, which X11 would append to every title.
QString applicationTitle();
void setApplicationTitle(const QString& title);

class QLocale;

// Qt's own texts (standard buttons, file dialogs) in the language of the given
// locale, where Qt has a translation.
void loadToolkitTranslations(const QLocale& locale);

// The window's language: "pl" (the texts as written, also the default on every
// locale) or "en"; Qt's own texts follow it. Set before the forms are made.
void setLanguage(const QString& code);
QString language();
// The language of a start option "--lang en|pl" (or "--lang=en"), taken out of
// the arguments; empty when none was given. An unknown one is "?".
QString takeLanguageOption(int& argc, char** argv);
// Sets the language of the start: the option's, else the stored one, else Polish.
void startLanguage(const QString& option);


// What the arguments (the program's name first, as the bytes given) start.
// The window: with none, with Qt's own options of a window alone (-platform
// xcb, -style fusion, ...), or with one existing file that is no folder, as a
// file manager starts it, Qt's options beside it allowed; `file` then holds
// its name's bytes. A file may begin with '-' and follow "--". The command
// words (list, send, record, loopback) and the command line's own options keep
// their meaning; "./list" opens a file so named. Anything else is for the
// command line, which also tells a lone name of no file.
struct StartChoice {
    bool window = false;
    std::string file;  // empty: the window opens with no file
};
StartChoice chooseStart(const std::vector<std::string>& arguments);
