#pragma once
// The save and open dialogs as the program uses them; tests replace Execute.

#include <QString>
#include <functional>

class QWidget;

class FileDialog {
public:
    enum Kind { Save, Open };
    explicit FileDialog(Kind kind) : kind(kind) {}
    Kind kind;
    QString Title;
    QString Filter;       // "Name (*.ext)|*.ext|..." as the form stores it
    int FilterIndex = 1;  // 1-based, as the class library counts
    QString FileName;
    QString InitialDir;
    QString DefaultExt;

    // Shows the dialog modally; false when the user cancels.
    bool Execute(QWidget* owner);

    // Replaces the real dialog in tests: gets the dialog, fills FileName and
    // FilterIndex, and answers as the user would.
    static std::function<bool(FileDialog&)> hook;
};
