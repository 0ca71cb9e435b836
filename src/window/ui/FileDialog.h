#pragma once
// The save and open dialogs as the program uses them; tests replace Execute.

#include <QString>
#include <functional>

class QWidget;

class FileDialog {
public:
    enum Kind { Save, Open };
    // The options the forms set; those the platform's dialog has no use for
    // (read-only box, create prompt, sizing) are kept but change nothing. The
    // overwrite prompt is the program's own question, asked once the name is
    // complete, never the dialog's.
    enum Option : unsigned {
        ofOverwritePrompt = 1u << 0,
        ofHideReadOnly = 1u << 1,
        ofAllowMultiSelect = 1u << 2,
        ofPathMustExist = 1u << 3,
        ofFileMustExist = 1u << 4,
        ofCreatePrompt = 1u << 5,
        ofEnableSizing = 1u << 6,
    };

    explicit FileDialog(Kind kind) : kind(kind) {}
    Kind kind;
    QString Title;
    QString Filter;       // "Name (*.ext)|*.ext|..." as the form stores it
    int FilterIndex = 1;  // 1-based, as the class library counts
    QString FileName;
    QString InitialDir;
    QString DefaultExt;   // "syx", ".syx" or "*.syx"
    unsigned Options = ofHideReadOnly | ofEnableSizing;

    // Shows the dialog modally; false when the user cancels. Otherwise FileName
    // is the first chosen file and FilterIndex the entry selected at the end.
    bool Execute(QWidget* owner);

    // Replaces the real dialog in tests: gets the dialog, fills FileName and
    // FilterIndex, and answers as the user would.
    static std::function<bool(FileDialog&)> hook;
};
