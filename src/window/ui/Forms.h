#pragma once

#include <string>
#include <vector>

#include <QString>
#include <QStringList>

// Creates the forms in start-up order and destroys them again.
void createForms();
void destroyForms();

// The application's title: "Parvolin" until the main window's FormCreate, then
// its caption. Not Qt's display name, which X11 would append to every title.
QString applicationTitle();
void setApplicationTitle(const QString& title);

class QLocale;

// Qt's own texts (standard buttons, file dialogs) in the language of the given
// locale, where Qt has a translation; the program's own texts are Polish
// whatever the locale.
void loadToolkitTranslations(const QLocale& locale);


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
