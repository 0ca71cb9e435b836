#pragma once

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


// The file to open in the window when the program is started with one, as a
// file manager starts it: the only argument, naming something that exists
// and is no folder, and neither an option nor a command word (list, send,
// record, loopback), which keep their meaning; "./list" opens a file so named.
// Empty when the arguments are for the command line.
QString fileToOpen(const QStringList& arguments);
