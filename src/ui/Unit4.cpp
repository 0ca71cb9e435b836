/*
 * Shows the parsed messages of two byte buffers, the recording buffer and the play buffer, each on
 * its own tab. A TMessageList draws the rows of a MessageIndex straight from the index, and its
 * scroll bar value is the first row shown. TForm4 owns both indexes and refreshes them every 400
 * ms while it is shown. A refresh passes each buffer's count and generation to
 * MessageIndex::update, then redraws the list that changed and rebuilds the hex dump. Selecting a
 * row fills the dump and enables Copy and Save, which both read that row's offset and length in
 * the tab's buffer.
 */
#include "ui/Unit4.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/ProgramState.h"
#include "files/FileNames.h"
#include "files/SaveFile.h"
#include "ui/Unit1.h"
#include "ui/Widgets.h"

TForm4* Form4 = nullptr;

namespace {

// Often enough to see a recording grow, seldom enough to cost it nothing.
constexpr int kRefreshMs = 400;

// One list column: its caption and its width in digit widths of the list font.
struct Column {
    const char* caption;
    int chars;  // width in characters of the list's font
};
constexpr Column kColumns[] = {{"Nr", 7},         {"Pozycja", 8},  {"Długość", 9}, {"Producent", 10},
                               {"Początek", 13}, {"Koniec", 17}, {"Uwagi", 24}};

// A fixed-pitch font, so widths counted in '0' advances line the columns up.
QFont listFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(12);
    return f;
}

// The order here must match kColumns, since the cells are drawn by index against it.
std::array<std::string, 7> cells(const MessageRowText& t) {
    return {t.number, t.offset, t.length, t.maker, t.first, t.last, t.marks};
}

}  // namespace

TMessageList::TMessageList(const MessageIndex& index, QWidget* parent) : QAbstractScrollArea(parent), index_(index) {
    setFont(listFont());
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    int width = 0;
    for (const Column& c : kColumns) width += c.chars;
    // The columns add up to 7+8+9+10+13+17+24 = 88 digits. With a 7-pixel digit that is 616
    // pixels, plus the scroll bar and an 8-pixel margin.
    setMinimumWidth(fontMetrics().horizontalAdvance('0') * width + verticalScrollBar()->sizeHint().width() + 8);
    viewport()->setBackgroundRole(QPalette::Base);
}

// Drawing, clicks and the row count all use this same height, the font height plus 4 pixels.
int TMessageList::lineHeight() const { return fontMetrics().height() + 4; }

// Rows below the caption line.
int TMessageList::visibleRows() const { return std::max(1, viewport()->height() / lineHeight() - 1); }

// The largest value leaves a full last page. For example, 100 rows with 9 visible give a range of
// 0..91, and fewer rows than fit give 0..0.
void TMessageList::updateRange() {
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(visibleRows());
    bar->setRange(0, std::max(0, index_.rows() - visibleRows()));
}

void TMessageList::rowsChanged() {
    QScrollBar* bar = verticalScrollBar();
    // This is tested before the range changes, so a list at its end follows new rows as they are
    // added.
    const bool atEnd = bar->value() == bar->maximum();
    updateRange();
    if (atEnd) bar->setValue(bar->maximum());
    // A selection past the end of an index that shrank is dropped.
    if (selected_ >= index_.rows()) selected_ = -1;
    viewport()->update();
}

void TMessageList::select(int row) {
    // Rows out of range are ignored, so an empty index leaves the selection at -1.
    if (row < 0 || row >= index_.rows()) return;
    selected_ = row;
    QScrollBar* bar = verticalScrollBar();
    // The list scrolls just far enough to bring the row into view, either at the top or at the
    // bottom.
    if (row < bar->value()) bar->setValue(row);
    if (row >= bar->value() + visibleRows()) bar->setValue(row - visibleRows() + 1);
    viewport()->update();
    // This is called even when the same row is selected again.
    if (OnSelect) OnSelect(row);
}

void TMessageList::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const int h = lineHeight(), charW = fontMetrics().horizontalAdvance('0');
    const QPalette& pal = palette();
    auto drawCells = [&](int y, const std::array<std::string, 7>& texts) {
        int x = 4;
        for (size_t c = 0; c < texts.size(); ++c) {
            const int w = kColumns[c].chars * charW;
            // The text box is one digit narrower than its column, which keeps a gap before the
            // next column. Text that is too long is clipped.
            p.drawText(QRect(x, y, w - charW, h), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                       QString::fromStdString(texts[c]));
            x += w;
        }
    };
    // The caption line always sits at y = 0, whatever the scroll position.
    p.fillRect(0, 0, viewport()->width(), h, pal.color(QPalette::Button));
    p.setPen(pal.color(QPalette::ButtonText));
    std::array<std::string, 7> captions;
    for (size_t c = 0; c < captions.size(); ++c) captions[c] = kColumns[c].caption;
    drawCells(0, captions);

    const int first = verticalScrollBar()->value();
    // The one extra row draws a partly visible line at the bottom.
    const int last = std::min(index_.rows(), first + visibleRows() + 1);
    for (int row = first; row < last; ++row) {
        const int y = (row - first + 1) * h;
        int32_t number = 0;
        // This form of row also gives the message number shown in the first column.
        const MessageRow r = index_.row(row, &number);
        const MessageRowText t = rowText(index_.data(), r, number);
        if (row == selected_) {
            p.fillRect(0, y, viewport()->width(), h, pal.color(QPalette::Highlight));
            p.setPen(pal.color(QPalette::HighlightedText));
        } else {
            // Rows that are not whole messages stand out.
            p.setPen(r.message && !r.cutShort ? pal.color(QPalette::Text) : QColor(185, 40, 40));
        }
        drawCells(y, cells(t));
    }
}

void TMessageList::mousePressEvent(QMouseEvent* e) {
    // A click on the caption line selects nothing. A click below the last row is ignored by
    // select.
    const int line = static_cast<int>(e->position().y()) / lineHeight();
    if (line >= 1) select(verticalScrollBar()->value() + line - 1);
}

void TMessageList::keyPressEvent(QKeyEvent* e) {
    const int page = visibleRows();
    // With no selection (-1), Down selects row 0 and Up is clamped to 0.
    int row = selected_;
    switch (e->key()) {
    case Qt::Key_Up: row -= 1; break;
    case Qt::Key_Down: row += 1; break;
    case Qt::Key_PageUp: row -= page; break;
    case Qt::Key_PageDown: row += page; break;
    case Qt::Key_Home: row = 0; break;
    case Qt::Key_End: row = index_.rows() - 1; break;
    default: QAbstractScrollArea::keyPressEvent(e); return;
    }
    // The std::max keeps the clamp bounds ordered when the index is empty. select then rejects row
    // 0.
    select(std::clamp(row, 0, std::max(0, index_.rows() - 1)));
}

void TMessageList::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // A new height changes the page step and the scroll range.
    updateRange();
}

// The lists hold references into this array, so it must outlive them and must not be replaced.
TForm4::TForm4(ProgramState& state, QWidget* owner)
    : QWidget(owner, Qt::Window), state_(state), indexes_(std::make_unique<std::array<MessageIndex, 2>>()) {
    setWindowTitle(QString::fromUtf8("Podgląd komunikatów"));
    setFont(formFont("MS Sans Serif"));
    auto* layout = new QVBoxLayout(this);
    Tabs = new QTabWidget(this);
    const char* const tabs[2] = {"Nagranie", "Wczytany plik"};
    for (int i = 0; i < 2; ++i) {
        Lists[i] = new TMessageList((*indexes_)[i], Tabs);
        // The row number is ignored: showSelected reads the current tab's selection itself.
        Lists[i]->OnSelect = [this](int) { showSelected(); };
        Tabs->addTab(Lists[i], QString::fromUtf8(tabs[i]));
    }
    // Switching tabs brings the newly shown index up to date before its selection is dumped.
    connect(Tabs, &QTabWidget::currentChanged, this, [this] {
        refresh();
        showSelected();
    });
    // The list takes 3 parts of spare height and the dump takes 2.
    layout->addWidget(Tabs, 3);
    Summary = new QLabel(this);
    layout->addWidget(Summary);
    Dump = new QPlainTextEdit(this);
    Dump->setReadOnly(true);
    Dump->setFont(listFont());
    Dump->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Dump, 2);
    auto* buttons = new QHBoxLayout;
    CopyButton = new QPushButton(QString::fromUtf8("&Kopiuj"), this);
    SaveButton = new QPushButton(QString::fromUtf8("&Zapisz komunikat..."), this);
    for (QPushButton* b : {CopyButton, SaveButton}) {
        b->setFont(formFont("Tahoma"));
        // The buttons stay disabled until showSelected finds a selected row.
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(CopyButton, &QPushButton::clicked, this, [this] { CopyButtonClick(); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
    resize(660, 520);

    SaveDialog.Title = QString::fromUtf8("Zapisz komunikat jako ...");
    SaveDialog.Filter = "System Exclusive (*.syx)|*.syx|Wszystkie pliki (*.*)|*.*";
    SaveDialog.Options = FileDialog::ofOverwritePrompt | FileDialog::ofHideReadOnly | FileDialog::ofPathMustExist |
                         FileDialog::ofEnableSizing;

    // The timer is started by showEvent, not here.
    Timer = new QTimer(this);
    Timer->setInterval(kRefreshMs);
    connect(Timer, &QTimer::timeout, this, [this] { refresh(); });
}

TForm4::~TForm4() {
    // The global pointer is cleared only if it points to this form.
    if (Form4 == this) Form4 = nullptr;
}

// Tab 0 reads the recording buffer, and any other tab reads the play buffer.
const uint8_t* TForm4::source(int tab) const {
    return tab == 0 ? state_.recBuffer.data() : state_.playBuffer.data();
}

void TForm4::refresh() {
    const int32_t counts[2] = {state_.recCount, state_.playLength};
    const uint32_t generations[2] = {state_.recGeneration, state_.playGeneration};
    for (int i = 0; i < 2; ++i) {
        MessageIndex& index = (*indexes_)[i];
        const int selectedBefore = Lists[i]->selected();
        // This is recorded before the update, which can change rows() and the selection.
        const bool tailSelected = selectedBefore >= 0 && selectedBefore == index.rows() - 1;
        // When update returns false, this tab's list and dump are left as they were.
        if (!index.update(source(i), counts[i], generations[i])) continue;
        Lists[i]->rowsChanged();
        // A selection gone with replaced data, or an open message that grew.
        if (i == Tabs->currentIndex() && (Lists[i]->selected() != selectedBefore || tailSelected)) showSelected();
    }
    // The summary always describes the current tab, even when neither index changed.
    const MessageIndex& shown = (*indexes_)[Tabs->currentIndex()];
    Summary->setText(QString::fromUtf8("Komunikatów: %1, bajtów: %2").arg(shown.messages()).arg(shown.count()));
}

int TForm4::selectedRow() const { return Lists[Tabs->currentIndex()]->selected(); }

void TForm4::showSelected() {
    const int row = selectedRow();
    CopyButton->setEnabled(row >= 0);
    SaveButton->setEnabled(row >= 0);
    if (row < 0) {
        Dump->clear();
        return;
    }
    const MessageRow r = (*indexes_)[Tabs->currentIndex()].row(row);
    // The dump reads the bytes straight from the live buffer at the row's offset and length.
    Dump->setPlainText(QString::fromStdString(hexDump(source(Tabs->currentIndex()) + r.offset, r.length)));
}

void TForm4::CopyButtonClick() {
    if (selectedRow() < 0) return;
    // The hex text of the dump goes to the clipboard, not the raw bytes.
    QGuiApplication::clipboard()->setText(Dump->toPlainText());
}

void TForm4::SaveButtonClick() {
    const int row = selectedRow();
    if (row < 0) return;
    // The bytes as they are now: the buffer may grow while the dialog is open.
    const MessageRow r = (*indexes_)[Tabs->currentIndex()].row(row);
    // The name field starts empty, and the folder starts at the program's last directory.
    SaveDialog.FileName.clear();
    SaveDialog.InitialDir = QString::fromStdString(state_.LastDir);
    if (!SaveDialog.Execute(this)) return;
    QString name = SaveDialog.FileName;
    // Entry 1 is the *.syx filter, so a name without an extension gets ".syx" there. With the
    // all-files entry, the name is kept as typed.
    if (SaveDialog.FilterIndex == 1 && extensionOf(name.toStdString()).empty()) name += ".syx";
    // The error box needs Form1, so when Form1 is null a failed save is silent.
    if (!saveRawFile(name, source(Tabs->currentIndex()) + r.offset, r.length) && Form1)
        Form1->messageBox(QString::fromUtf8("Nie można zapisać pliku !"), MB_OK | MB_ICONERROR);
}

void TForm4::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Refreshing at once shows current contents without waiting for the first tick.
    refresh();
    Timer->start();
}

void TForm4::hideEvent(QHideEvent* e) {
    // A hidden form stops scanning the buffers.
    Timer->stop();
    QWidget::hideEvent(e);
}
