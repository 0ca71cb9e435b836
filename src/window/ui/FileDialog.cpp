#include "ui/FileDialog.h"

#include <QFileDialog>

std::function<bool(FileDialog&)> FileDialog::hook;

namespace {

struct Entry {
    QString name;  // as the form has it, shown in the dialog
    QString qt;    // the name with the patterns in the last parentheses, where Qt reads them
};

// "Name (*.syx)|*.syx|All (*.*)|*.*": "*.*" means every file, also those
// without a dot, and several patterns are split by ';'.
QList<Entry> entriesOf(const QString& filter) {
    const QStringList parts = filter.split('|');
    QList<Entry> entries;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == "*.*") p = "*";
        }
        entries.append({parts[i], parts[i] + " (" + patterns.join(' ') + ")"});
    }
    return entries;
}

QString suffixOf(QString ext) {
    if (ext.startsWith("*")) ext.remove(0, 1);
    if (ext.startsWith(".")) ext.remove(0, 1);
    return ext;
}

}  // namespace

bool FileDialog::Execute(QWidget* owner) {
    if (hook) return hook(*this);
    const QList<Entry> entries = entriesOf(Filter);
    QStringList filters;
    for (const Entry& e : entries) filters << e.qt;
    QFileDialog dlg(owner, Title, InitialDir);
    // Shows each entry's name as the form has it, without the patterns added.
    dlg.setOption(QFileDialog::HideNameFilterDetails);
    dlg.setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size()) dlg.selectNameFilter(filters[FilterIndex - 1]);
    if (kind == Save) {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setDefaultSuffix(suffixOf(DefaultExt));
        // The program asks its own question once the name is complete.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    } else {
        // No default suffix here: Qt would then refuse a typed name of an existing
        // file without extension, and any file may be loaded.
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        if (Options & ofFileMustExist)
            dlg.setFileMode(Options & ofAllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        else
            dlg.setFileMode(QFileDialog::AnyFile);
    }
    if (!FileName.isEmpty()) dlg.selectFile(FileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
    FileName = dlg.selectedFiles().first();
    // Qt answers with the entry as shown, with or without its patterns.
    const QString selected = dlg.selectedNameFilter();
    for (int i = 0; i < entries.size(); ++i) {
        if (selected == entries[i].qt || selected == entries[i].name) {
            FilterIndex = i + 1;
            break;
        }
    }
    return true;
}
