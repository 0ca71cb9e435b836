#pragma once
// The message inspector "Podgląd komunikatów": the messages of the recording
// and of the loaded file, a hex dump of the one selected, copied as text or
// saved on its own. It follows the buffers on a timer while it is shown.

#include <QAbstractScrollArea>
#include <QWidget>
#include <functional>
#include <memory>

#include "recording/MessageScan.h"
#include "ui/FileDialog.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
struct ProgramState;

// The rows of one index, drawn as they are needed: no item per row is kept,
// so a dump of a million one-byte rows costs what a short one does.
class TMessageList : public QAbstractScrollArea {
public:
    TMessageList(const MessageIndex& index, QWidget* parent);
    // After an update of the index; a list scrolled to its end stays there.
    void rowsChanged();
    int selected() const { return selected_; }
    void select(int row);
    std::function<void(int row)> OnSelect;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    int lineHeight() const;
    int visibleRows() const;
    void updateRange();
    const MessageIndex& index_;
    int selected_ = -1;
};

class TForm4 : public QWidget {
public:
    TForm4(ProgramState& state, QWidget* owner);
    ~TForm4() override;

    QTabWidget* Tabs = nullptr;  // the recording, the loaded file
    std::array<TMessageList*, 2> Lists{};
    QLabel* Summary = nullptr;
    QPlainTextEdit* Dump = nullptr;
    QPushButton* CopyButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QTimer* Timer = nullptr;
    FileDialog SaveDialog{FileDialog::Save};

    // Scans what came into the buffers since the last look.
    void refresh();
    void CopyButtonClick();
    void SaveButtonClick();
    // The row selected in the shown list, or -1.
    int selectedRow() const;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void showSelected();
    const uint8_t* source(int tab) const;
    ProgramState& state_;
    std::unique_ptr<std::array<MessageIndex, 2>> indexes_;
};

extern TForm4* Form4;
