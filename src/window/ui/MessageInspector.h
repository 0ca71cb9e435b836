#pragma once
// The message inspector "Podgląd komunikatów": the messages of the recording
// and of the loaded file, a hex dump of the one selected, copied as text or
// saved on its own. It follows the buffers on a timer while it is shown.

#include <QAbstractScrollArea>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "recording/MessageScan.h"
#include "ui/FileDialog.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
struct ProgramState;
class Engine;

// The rows of one index, drawn as they are needed: no item per row is kept,
// so a dump of a million one-byte rows costs what a short one does.
class TMessageList : public QAbstractScrollArea {
public:
    TMessageList(const MessageIndex& index, QWidget* parent);
    // After an update of the index; a list scrolled to its end stays there.
    void rowsChanged();
    int selected() const { return selected_; }
    void select(int row);
    // All columns side by side, the notes' widest included.
    int fullWidth() const;
    std::function<void(int row)> OnSelect;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    int lineHeight() const;
    int visibleRows() const;
    void updateRange();
    const MessageIndex& index_;
    int selected_ = -1;
    std::array<int, 7> widths_{};  // of the columns, in pixels
};

// The selected message as lines of sixteen bytes, drawn as they come into
// view: a message that grows to a megabyte costs no more than a short one.
class THexView : public QAbstractScrollArea {
public:
    explicit THexView(QWidget* parent);
    // The bytes shown; `keepPlace` (the same message, grown) keeps the scrolled place.
    void setBytes(const uint8_t* data, int32_t length, bool keepPlace = false);
    void clear() { setBytes(nullptr, 0); }
    // The whole dump as text, as the copy takes it.
    QString text() const;
    int32_t length() const { return length_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    int lineHeight() const;
    int visibleLines() const;
    void updateRange();
    const uint8_t* data_ = nullptr;
    int32_t length_ = 0;
};

class MessageInspector : public QWidget {
public:
    MessageInspector(Engine& engine, QWidget* owner);
    ~MessageInspector() override;

    QTabWidget* Tabs = nullptr;  // the recording, the loaded file
    std::array<TMessageList*, 2> Lists{};
    QLabel* Summary = nullptr;
    THexView* Dump = nullptr;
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
    uint32_t generation(int tab) const;
    // What the dump shows: tab, row and the data's generation.
    struct Shown {
        int tab = -1;
        int row = -1;
        uint32_t generation = 0;
        bool operator==(const Shown&) const = default;
    } shown_;
    ProgramState& state_;
    std::unique_ptr<std::array<MessageIndex, 2>> indexes_;
};

extern MessageInspector* messageInspector;
