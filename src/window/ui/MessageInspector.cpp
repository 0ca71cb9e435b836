/*
 * Shows two byte buffers of the program state as lists of messages, tab 0 the recording and tab 1
 * the loaded file, each with its own MessageIndex, plus a hex view of the selected message. While
 * the window is shown, a 400 ms timer calls refresh, which lets each index catch up with its
 * buffer's count and generation and tells the list when its rows change. Any change of selection
 * or tab goes through showSelected, which fills the hex view and enables Copy and Save.
 * TMessageList and THexView draw their text themselves on scroll areas, painting only the visible
 * lines.
 */
#include "ui/MessageInspector.h"

#include <QClipboard>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/ProgramState.h"
#include "files/FileNames.h"
#include "files/SaveFile.h"
#include "ui/Texts.h"
#include "ui/Unit1.h"
#include "ui/Widgets.h"
#include "ui/Words.h"

MessageInspector* messageInspector = nullptr;

namespace {

// Often enough to see a recording grow, seldom enough to cost it nothing.
constexpr int kRefreshMs = 400;

// Kept untranslated and passed through Words::tr each time they are measured or drawn, so they
// follow whatever translator is installed. The order matches the seven cells.
constexpr const char* kCaptions[] = {QT_TRANSLATE_NOOP("Words", "Nr"),       QT_TRANSLATE_NOOP("Words", "Pozycja"),
                                     QT_TRANSLATE_NOOP("Words", "Długość"),  QT_TRANSLATE_NOOP("Words", "Producent"),
                                     QT_TRANSLATE_NOOP("Words", "Początek"), QT_TRANSLATE_NOOP("Words", "Koniec"),
                                     QT_TRANSLATE_NOOP("Words", "Uwagi")};

// A fixed-pitch font, so widths measured with '0' hold for every character.
QFont listFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(12);
    return f;
}

// The maker's name and the notes in the window's language.
std::array<std::string, 7> cells(const MessageRowText& t) {
    // Without a known name, the maker text is shown as it is. Otherwise the ID comes first, then
    // the translated name.
    const std::string maker =
        t.makerName.empty() ? t.maker : t.makerId + " " + Words::tr(t.makerName.c_str()).toStdString();
    QStringList notes;
    for (const std::string& n : t.notes) {
        QString word = Words::tr(n.c_str());
        // A note whose translation holds "%1" gets the received and expected sums filled in, in
        // that order.
        if (word.contains(QLatin1String("%1")))
            word = word.arg(QString::fromStdString(t.sumGot), QString::fromStdString(t.sumExpected));
        notes << word;
    }
    return {t.number, t.offset, t.length, maker, t.first, t.last, notes.join(", ").toStdString()};
}

}  // namespace

// Each column width is the larger of its caption and widest text, plus two characters. Example:
// caption 30 px, widest text 50 px, '0' 7 px gives 64.
TMessageList::TMessageList(const MessageIndex& index, QWidget* parent) : QAbstractScrollArea(parent), index_(index) {
    setFont(listFont());
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Each column as wide as its caption or the widest text it can show, and a gap.
    const std::array<std::string, 7> widest = widestRowText();
    const int charW = fontMetrics().horizontalAdvance('0');
    for (size_t c = 0; c < widths_.size(); ++c)
        widths_[c] = std::max(fontMetrics().horizontalAdvance(Words::tr(kCaptions[c])),
                              fontMetrics().horizontalAdvance(QString::fromStdString(widest[c]))) + 2 * charW;
    // Room for all but the notes, which may run off to the right.
    int width = 8;
    for (size_t c = 0; c + 1 < widths_.size(); ++c) width += widths_[c];
    // The minimum width is the 8 px margin plus the first six columns, 24 characters of notes and
    // the scroll bar.
    setMinimumWidth(width + 24 * charW + verticalScrollBar()->sizeHint().width());
    viewport()->setBackgroundRole(QPalette::Base);
}

int TMessageList::lineHeight() const { return fontMetrics().height() + 4; }

// Rows below the caption line.
int TMessageList::visibleRows() const { return std::max(1, viewport()->height() / lineHeight() - 1); }

// The horizontal extent used for scrolling: 8 px plus all seven columns.
int TMessageList::fullWidth() const {
    int width = 8;
    for (int w : widths_) width += w;
    return width;
}

// The vertical bar counts rows, and its value is the first row shown. Example: 100 rows with 20
// visible gives 0 to 80. The horizontal bar counts pixels.
void TMessageList::updateRange() {
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(visibleRows());
    bar->setRange(0, std::max(0, index_.rows() - visibleRows()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, std::max(0, fullWidth() - viewport()->width()));
}

void TMessageList::rowsChanged() {
    QScrollBar* bar = verticalScrollBar();
    // Checked before the range changes, so a list scrolled to its end keeps following a growing
    // recording.
    const bool atEnd = bar->value() == bar->maximum();
    updateRange();
    if (atEnd) bar->setValue(bar->maximum());
    // A selection beyond the new row count, after a reset or a shorter load, is dropped.
    if (selected_ >= index_.rows()) selected_ = -1;
    viewport()->update();
}

// Scrolls only as far as needed. Example: value 10, 20 visible rows, row 35 gives value 16, so the
// row is the last one visible.
void TMessageList::select(int row) {
    if (row < 0 || row >= index_.rows()) return;
    selected_ = row;
    int32_t number = 0;
    const std::array<std::string, 7> c = cells(rowText(index_.data(), index_.row(row, &number), number));
    setAccessibleDescription(
        QString::fromStdString(c[0] + ", " + c[1] + ", " + c[2] + ", " + c[3] + (c[6].empty() ? "" : ", " + c[6])));
    QScrollBar* bar = verticalScrollBar();
    if (row < bar->value()) bar->setValue(row);
    if (row >= bar->value() + visibleRows()) bar->setValue(row - visibleRows() + 1);
    viewport()->update();
    if (OnSelect) OnSelect(row);
}

void TMessageList::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const int h = lineHeight(), charW = fontMetrics().horizontalAdvance('0');
    const QPalette& pal = palette();
    auto drawCells = [&](int y, const std::array<std::string, 7>& texts) {
        int x = 4 - horizontalScrollBar()->value();
        for (size_t c = 0; c < texts.size(); ++c) {
            // Text is clipped one character short of the column, which keeps the gap between
            // columns.
            p.drawText(QRect(x, y, widths_[c] - charW, h), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                       QString::fromStdString(texts[c]));
            x += widths_[c];
        }
    };
    p.fillRect(0, 0, viewport()->width(), h, pal.color(QPalette::Button));
    p.setPen(pal.color(QPalette::ButtonText));
    std::array<std::string, 7> captions;
    for (size_t c = 0; c < captions.size(); ++c) captions[c] = Words::tr(kCaptions[c]).toStdString();
    drawCells(0, captions);

    const int first = verticalScrollBar()->value();
    // One row beyond the visible count, so a partly shown last row is also drawn.
    const int last = std::min(index_.rows(), first + visibleRows() + 1);
    for (int row = first; row < last; ++row) {
        const int y = (row - first + 1) * h;
        int32_t number = 0;
        const MessageRow r = index_.row(row, &number);
        const MessageRowText t = rowText(index_.data(), r, number);
        if (row == selected_) {
            p.fillRect(0, y, viewport()->width(), h, pal.color(QPalette::Highlight));
            p.setPen(pal.color(QPalette::HighlightedText));
        } else {
            // Rows that are not whole messages stand out.
            p.setPen(r.message && !r.cutShort ? pal.color(QPalette::Text)
                                              : readableOn(kRedHeader, pal.color(QPalette::Base)));
        }
        drawCells(y, cells(t));
    }
    // Where the keys act: the selected row, else the first.
    if (hasFocus() && index_.rows() > 0) {
        // With no selection, the focus frame marks the first visible row, where the keys start.
        const int row = selected_ >= 0 ? selected_ : first;
        // Drawn whatever the style, which may show focus only after a Tab.
        if (row >= first && row < last) {
            p.setPen(QPen(pal.color(row == selected_ ? QPalette::HighlightedText : QPalette::Text), 1, Qt::DotLine));
            p.drawRect(QRect(0, (row - first + 1) * h, viewport()->width(), h).adjusted(1, 0, -2, -1));
        }
    }
}

void TMessageList::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void TMessageList::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

void TMessageList::mousePressEvent(QMouseEvent* e) {
    const int line = static_cast<int>(e->position().y()) / lineHeight();
    if (line >= 1) select(verticalScrollBar()->value() + line - 1);
}

void TMessageList::keyPressEvent(QKeyEvent* e) {
    const int page = visibleRows();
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
    // From no selection (−1), Down gives 0 and Up is clamped to 0. In an empty list the clamp
    // gives 0, which select ignores.
    select(std::clamp(row, 0, std::max(0, index_.rows() - 1)));
}

void TMessageList::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateRange();
}

THexView::THexView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFont(listFont());
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
}

int THexView::lineHeight() const { return fontMetrics().height() + 2; }

int THexView::visibleLines() const { return std::max(1, viewport()->height() / lineHeight()); }

void THexView::updateRange() {
    // Sixteen bytes a line, rounded up: 33 bytes give 3 lines.
    const int lines = (length_ + 15) / 16;
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(visibleLines());
    bar->setRange(0, std::max(0, lines - visibleLines()));
    // Offset, two spaces and sixteen bytes, and a margin on either side.
    const int width = fontMetrics().horizontalAdvance(QString(6 + 2 + 16 * 3, '0')) + 8;
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
}

void THexView::setBytes(const uint8_t* data, int32_t length, bool keepPlace) {
    // The scroll position resets unless the caller asks to keep it and the bytes start at the same
    // address.
    if (!keepPlace || data != data_) {
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
    }
    data_ = data;
    // Null data shows nothing, whatever the length.
    length_ = data ? length : 0;
    updateRange();
    viewport()->update();
}

QString THexView::text() const { return QString::fromStdString(hexDump(data_, length_)); }

void THexView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void THexView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

void THexView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
        p.drawRect(viewport()->rect().adjusted(1, 1, -2, -2));
    }
    p.setPen(palette().color(QPalette::Text));
    const int h = lineHeight(), x = 4 - horizontalScrollBar()->value();
    const int first = verticalScrollBar()->value();
    const int lines = (length_ + 15) / 16;
    // Draws from the first scrolled line until the viewport is full or the bytes run out.
    for (int line = first; line < lines && (line - first) * h < viewport()->height(); ++line)
        p.drawText(QRect(x, (line - first) * h, viewport()->width() - x, h),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   QString::fromStdString(hexDumpLine(data_, length_, line)));
}

void THexView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateRange();
}

MessageInspector::MessageInspector(Engine& engine, QWidget* owner)
    : QWidget(owner, Qt::Window), state_(engine.state()), indexes_(std::make_unique<std::array<MessageIndex, 2>>()) {
    setWindowTitle(Words::tr("Podgląd komunikatów"));
    setFont(formFont("MS Sans Serif"));
    auto* layout = new QVBoxLayout(this);
    Tabs = new QTabWidget(this);
    const QString tabs[2] = {Words::tr("Nagranie"), Words::tr("Wczytany plik")};
    for (int i = 0; i < 2; ++i) {
        Lists[i] = new TMessageList((*indexes_)[i], Tabs);
        Lists[i]->OnSelect = [this](int) { showSelected(); };
        Tabs->addTab(Lists[i], tabs[i]);
    }
    // On a tab change the newly shown tab is brought up to date first, then its own selection is
    // shown.
    connect(Tabs, &QTabWidget::currentChanged, this, [this] {
        refresh();
        showSelected();
    });
    layout->addWidget(Tabs, 3);
    Summary = new QLabel(this);
    layout->addWidget(Summary);
    Dump = new THexView(this);
    layout->addWidget(Dump, 2);
    auto* buttons = new QHBoxLayout;
    CopyButton = new QPushButton(Words::tr("&Kopiuj"), this);
    SaveButton = new QPushButton(Words::tr("&Zapisz komunikat..."), this);
    for (QPushButton* b : {CopyButton, SaveButton}) {
        b->setFont(formFont("Tahoma"));
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(CopyButton, &QPushButton::clicked, this, [this] { CopyButtonClick(); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
    // Wide enough that no column hides at first.
    resize(std::max(660, Lists[0]->fullWidth() + Lists[0]->verticalScrollBar()->sizeHint().width() + 32), 520);

    SaveDialog.Title = Words::tr("Zapisz komunikat jako ...");
    SaveDialog.Filter = Words::tr("System Exclusive (*.syx)|*.syx|Wszystkie pliki (*.*)|*.*");
    SaveDialog.Options = FileDialog::ofOverwritePrompt | FileDialog::ofHideReadOnly | FileDialog::ofPathMustExist |
                         FileDialog::ofEnableSizing;

    // Closes as dialogs do.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    describe(Tabs, Words::tr("Komunikaty"));
    describe(Lists[0], Words::tr("Komunikaty nagrania"));
    describe(Lists[1], Words::tr("Komunikaty wczytanego pliku"));
    describe(Dump, Words::tr("Wybrany komunikat szesnastkowo"));
    describe(CopyButton, Words::tr("Kopiuj"));
    describe(SaveButton, Words::tr("Zapisz komunikat"));

    // Started only while the window is shown; see showEvent and hideEvent.
    Timer = new QTimer(this);
    Timer->setInterval(kRefreshMs);
    connect(Timer, &QTimer::timeout, this, [this] { refresh(); });
}

MessageInspector::~MessageInspector() {
    // Clears the global pointer only if it still names this window, so callers that check it never
    // reach a deleted window.
    if (messageInspector == this) messageInspector = nullptr;
}

uint32_t MessageInspector::generation(int tab) const {
    return tab == 0 ? state_.recGeneration : state_.playGeneration;
}

const uint8_t* MessageInspector::source(int tab) const {
    return tab == 0 ? state_.recBuffer.data() : state_.playBuffer.data();
}

void MessageInspector::refresh() {
    const int32_t counts[2] = {state_.recCount, state_.playLength};
    const uint32_t generations[2] = {state_.recGeneration, state_.playGeneration};
    for (int i = 0; i < 2; ++i) {
        MessageIndex& index = (*indexes_)[i];
        // Skipped when update returns false; then the list is not redrawn for that tab.
        if (!index.update(source(i), counts[i], generations[i])) continue;
        Lists[i]->rowsChanged();
        // The selected row may now be other bytes: a new load, a reset, a message that grew.
        if (i == Tabs->currentIndex()) showSelected();
    }
    const MessageIndex& shown = (*indexes_)[Tabs->currentIndex()];
    // The summary always describes the current tab, whether or not anything changed.
    Summary->setText(Words::tr("Komunikatów: %1, bajtów: %2").arg(shown.messages()).arg(shown.count()));
}

int MessageInspector::selectedRow() const { return Lists[Tabs->currentIndex()]->selected(); }

void MessageInspector::showSelected() {
    const int row = selectedRow();
    const int tab = Tabs->currentIndex();
    CopyButton->setEnabled(row >= 0);
    SaveButton->setEnabled(row >= 0);
    const Shown now{tab, row, generation(tab)};
    // The same tab, row and generation means the same message, possibly grown, so the hex view
    // keeps its scroll place; any other change starts it at the top.
    const bool same = now == shown_;
    shown_ = now;
    if (row < 0) {
        Dump->clear();
        return;
    }
    const MessageRow r = (*indexes_)[tab].row(row);
    // The selected message's bytes are shown in place in the state's buffer, at the row's offset
    // and length.
    Dump->setBytes(source(tab) + r.offset, r.length, same);
}

void MessageInspector::CopyButtonClick() {
    if (selectedRow() < 0) return;
    // Copies the hex text of the whole message, not only the lines in view.
    QGuiApplication::clipboard()->setText(Dump->text());
}

void MessageInspector::SaveButtonClick() {
    const int row = selectedRow();
    if (row < 0) return;
    // The bytes as they are now: the buffer may grow while the dialog is open.
    const MessageRow r = (*indexes_)[Tabs->currentIndex()].row(row);
    SaveDialog.FileName.clear();
    SaveDialog.InitialDir = QString::fromStdString(state_.LastDir);
    if (!SaveDialog.Execute(this)) return;
    QString name = SaveDialog.FileName;
    // With the first filter chosen and no extension typed, ".syx" is added before the existence
    // check, so the question concerns the file actually written.
    if (SaveDialog.FilterIndex == 1 && extensionOf(name.toStdString()).empty()) name += ".syx";
    // Without Form1, the replace question and the error box are skipped.
    if (Form1 && QFileInfo(name).exists() &&
        Form1->messageBox(replaceQuestion(QFileInfo(name).fileName()), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    if (!saveRawFile(name, source(Tabs->currentIndex()) + r.offset, r.length) && Form1)
        Form1->messageBox(Words::tr("Nie można zapisać pliku !"), MB_OK | MB_ICONERROR);
}

void MessageInspector::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Refreshes at once, so opening does not wait a full 400 ms for the first update.
    refresh();
    Timer->start();
}

void MessageInspector::hideEvent(QHideEvent* e) {
    Timer->stop();
    QWidget::hideEvent(e);
}
