/*
 * Shows a Qt file dialog built from form-style fields, or hands the dialog to the test hook when
 * one is set.
 */
#include "ui/FileDialog.h"

#include <QFileDialog>

std::function<bool(FileDialog&)> FileDialog::hook;

bool FileDialog::Execute(QWidget* owner) {
    if (hook) return hook(*this);
    // "Name (*.ext)|*.ext|…" becomes Qt's "Name (*.ext);;…"
    QStringList parts = Filter.split('|');
    QStringList filters;
    // Only the names at even places are kept, since Qt reads the patterns from each name. For
    // example, "Text (*.txt)|*.txt" gives one filter.
    for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
    QFileDialog dlg(owner, Title, InitialDir);
    dlg.setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size()) dlg.selectNameFilter(filters[FilterIndex - 1]);
    if (kind == Save) {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
    } else {
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFiles);
    }
    if (!FileName.isEmpty()) dlg.selectFile(FileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
    FileName = dlg.selectedFiles().first();
    // A filter not in the list gives -1 + 1 = 0.
    FilterIndex = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
    return true;
}
