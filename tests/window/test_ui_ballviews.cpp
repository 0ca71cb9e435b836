// The ball views as drawn: every cell of a grabbed view is read back by the
// colour of its body, for the fixed 450 × 130 views of the main window.
#include <QAction>
#include <QMenu>
#include <QScreen>

#include "support/WindowTest.h"
#include "ui/BallGrid.h"
#include "ui/Widgets.h"

namespace {

// One letter per cell, row by row: r red, g green, b blue, . grey, ? other.
// A body pixel (column 3, row 5) tells the pictures apart.
std::string cellsOf(QWidget* view) {
    const QImage img = view->grab().toImage();
    std::string cells;
    for (int y = 0; y + kCellH <= img.height(); y += kCellH)
        for (int x = 0; x + kCellW <= img.width(); x += kCellW) {
            switch (img.pixel(x + 3, y + 5) & 0xFFFFFF) {
                case 0x800000: cells += 'r'; break;
                case 0x00BA00: cells += 'g'; break;
                case 0x3333FF: cells += 'b'; break;
                case 0x969696: cells += '.'; break;
                default: cells += '?'; break;
            }
        }
    return cells;
}

std::string run(int n, char c) { return std::string(static_cast<size_t>(n), c); }

class BallViews : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        makeWindow();
    }
};

TEST_F(BallViews, FixedViewsHold650Balls) {
    EXPECT_EQ(w->PaintBox1->size(), QSize(450, 130));
    EXPECT_EQ(w->PaintBox2->size(), QSize(450, 130));
    EXPECT_EQ(cellsOf(w->PaintBox1), run(650, '.'));
    EXPECT_EQ(cellsOf(w->PaintBox2), run(650, '.'));
}

TEST_F(BallViews, RecordingViewAtScale500) {
    struct Case {
        int32_t recCount;
        std::string cells;
    };
    const Case cases[] = {
        {0, run(650, '.')},
        {1, "r" + run(649, '.')},
        {500, "r" + run(649, '.')},
        {501, "rr" + run(648, '.')},
        {324999, run(650, 'r')},
        {325000, run(450, 'r') + run(200, '.')},  // one step: the last four rows empty
        {1000000, run(600, 'r') + run(50, '.')},  // seven steps: the last row empty
    };
    for (const Case& c : cases) {
        w->state.recCount = c.recCount;
        EXPECT_EQ(cellsOf(w->PaintBox1), c.cells) << "recCount " << c.recCount;
    }
}

TEST_F(BallViews, SendingViewThroughARun) {
    struct Case {
        int32_t playLength, playPos, atom;
        std::string cells;
    };
    const Case cases[] = {
        {1000000, 0, 500, run(650, 'b')},
        {1000000, 1000000, 500, run(600, 'g') + run(50, '.')},
        {1000, 0, 5, run(200, 'b') + run(450, '.')},
        {1000, 128, 5, run(26, 'g') + run(174, 'b') + run(450, '.')},  // first packet handed over
        {1000, 1000, 5, run(200, 'g') + run(450, '.')},
    };
    for (const Case& c : cases) {
        w->state.playLength = c.playLength;
        w->state.playPos = c.playPos;
        w->state.playAtom = c.atom;
        EXPECT_EQ(cellsOf(w->PaintBox2), c.cells) << c.playLength << " at " << c.playPos << " scale " << c.atom;
    }
}

TEST_F(BallViews, PicturesHaveTheWindowColourInTheirCornersAndTheirOwnBody) {
    const QRgb face = w->palette().color(QPalette::Window).rgb() & 0xFFFFFF;
    w->state.recCount = 1;
    const QImage red = w->PaintBox1->grab().toImage();  // cell 0 red, cell 1 grey
    w->state.playLength = 2;
    w->state.playPos = 1;
    w->state.playAtom = 1;
    const QImage sending = w->PaintBox2->grab().toImage();  // cell 0 green, cell 1 blue
    struct Picture {
        const char* name;
        const QImage* img;
        int x0;
        QRgb body[6];  // A … F
    };
    const Picture pictures[] = {
        {"grey", &red, 9, {0x5F5F5F, 0x808080, 0x868686, 0x969696, 0xB2B2B2, 0xC0C0C0}},
        {"blue", &sending, 9, {0x000099, 0x000099, 0x0000CC, 0x3333FF, 0x0066FF, 0x3399FF}},
        {"red", &red, 0, {0x330000, 0x800000, 0x800000, 0x800000, 0xCC0033, 0xFF0000}},
        {"green", &sending, 0, {0x007C00, 0x007C00, 0x009B00, 0x00BA00, 0x00D900, 0x00F000}},
    };
    // A body pixel of each of A … F, and the common highlight, outline, shadow.
    const int bodyAt[6][2] = {{2, 1}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 7}};
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        auto px = [&](int x, int y) { return p.img->pixel(p.x0 + x, y) & 0xFFFFFF; };
        for (auto [x, y] : kBallCorners) EXPECT_EQ(px(x, y), face) << x << "," << y;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(px(bodyAt[i][0], bodyAt[i][1]), p.body[i]) << char('A' + i);
        EXPECT_EQ(px(3, 0), 0xFFFFFFu);
        EXPECT_EQ(px(7, 3), 0x868686u);
        EXPECT_EQ(px(8, 7), 0x5F5F5Fu);
        const bool grey = p.body[0] == 0x5F5F5F;
        EXPECT_EQ(px(8, 5), grey ? 0x4D4D4Du : 0x5F5F5Fu);
        EXPECT_EQ(px(4, 9), grey ? 0x4D4D4Du : 0x5F5F5Fu);
    }
}

TEST_F(BallViews, PartialCellsAtTheEdgesAreDrawnAndNumbered) {
    // 455 × 135: 50 whole columns and 13 whole rows, plus a cut column and row.
    w->PaintBox1->resize(455, 135);
    w->state.recAtom = 1;
    w->state.recCount = 51;  // the cut cell at the end of the first row is cell 50
    QImage img = w->PaintBox1->grab().toImage();
    EXPECT_EQ(img.pixel(450 + 3, 5) & 0xFFFFFF, 0x800000u);
    EXPECT_EQ(img.pixel(3, 10 + 5) & 0xFFFFFF, 0x969696u);
    EXPECT_EQ(img.pixel(1, 130 + 2) & 0xFFFFFF, 0x5F5F5Fu);  // the cut bottom row: grey, body A
    // Scrolling counts whole cells only: 650 bytes fill 50 × 13 and scroll by 200.
    w->state.recCount = 650;
    img = w->PaintBox1->grab().toImage();
    int red = 0;
    for (int y = 0; y < 130; y += kCellH)
        for (int x = 0; x < 455; x += kCellW) red += (img.pixel(x + 3, y + 5) & 0xFFFFFF) == 0x800000;
    EXPECT_EQ(red, 450);  // cells 0 … 449, 51 to a row
    EXPECT_EQ(img.pixel(450 + 3, 7 * 10 + 5) & 0xFFFFFF, 0x800000u);  // cell 407, cut, ends row 7
    EXPECT_EQ(img.pixel(41 * 9 + 3, 8 * 10 + 5) & 0xFFFFFF, 0x800000u);  // cell 449
    EXPECT_EQ(img.pixel(42 * 9 + 3, 8 * 10 + 5) & 0xFFFFFF, 0x969696u);  // cell 450
}

TEST_F(BallViews, ScaleChangeWhileRecordingMovesBothMarksAndBothScales) {
    midi::VirtualIn& in = addIn("Klawiatura");
    destroyWindow();
    makeWindow();
    w->Button1Click();
    ASSERT_TRUE(w->state.recording);
    std::vector<uint8_t> data(1000, 0x11);
    data.front() = 0xF0;
    data.back() = 0xF7;
    for (size_t at = 0; at < data.size(); at += 100) {
        in.inject(data.data() + at, 100);
        settle();
    }
    ASSERT_EQ(w->state.recCount, 1000);

    auto checkedValues = [](const std::array<QAction*, 10>& items) {
        std::vector<int> v;
        for (int i = 0; i < 10; ++i)
            if (items[i]->isChecked()) v.push_back(kScaleValues[i]);
        return v;
    };
    EXPECT_EQ(checkedValues(w->Menu_kulka), std::vector<int>{500});
    EXPECT_EQ(checkedValues(w->Menu_Prezentacja), std::vector<int>{500});

    w->Menu_kulka[0]->trigger();  // "1 kulka = 5 bajtów" in the popup
    EXPECT_EQ(w->state.recAtom, 5);
    EXPECT_EQ(w->state.playAtom, 5);
    EXPECT_EQ(checkedValues(w->Menu_kulka), std::vector<int>{5});
    EXPECT_EQ(checkedValues(w->Menu_Prezentacja), std::vector<int>{5});
    EXPECT_EQ(cellsOf(w->PaintBox1), run(200, 'r') + run(450, '.'));
    EXPECT_TRUE(w->state.recording);

    w->Button2Click();
    w->Menu_Prezentacja[9]->trigger();  // "1 kulka = 5000 bajtów" in the main menu
    EXPECT_EQ(w->state.recAtom, 5000);
    EXPECT_EQ(w->state.playAtom, 5000);
    EXPECT_EQ(checkedValues(w->Menu_kulka), std::vector<int>{5000});
    EXPECT_EQ(checkedValues(w->Menu_Prezentacja), std::vector<int>{5000});

    // A click on the item already checked keeps it checked.
    w->Menu_kulka[9]->trigger();
    EXPECT_EQ(checkedValues(w->Menu_kulka), std::vector<int>{5000});
}

TEST_F(BallViews, ScaleOutsideTheMenusChecksNothing) {
    w->state.recAtom = 7;
    w->state.playAtom = 500;
    w->syncAtomChecks();
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(w->Menu_kulka[i]->isChecked()) << kScaleValues[i];
        EXPECT_FALSE(w->Menu_Prezentacja[i]->isChecked()) << kScaleValues[i];
    }
    // Only recAtom counts: a matching playAtom alone checks nothing either.
    w->state.recAtom = 20;
    w->syncAtomChecks();
    EXPECT_TRUE(w->Menu_kulka[2]->isChecked());
    EXPECT_FALSE(w->Menu_kulka[6]->isChecked());
}

TEST_F(BallViews, BothViewsReachTheScreenAtOnce) {
    w->show();
    settle();
    // The screen is read with no event handled in between; a repaint of one
    // view would also flush a pending update of the other, so one at a time.
    auto shownCell = [&](QWidget* view, int k) {
        const QImage shown = w->screen()->grabWindow(w->winId()).toImage();
        return shown.pixel(view->mapTo(w, QPoint(k % 50 * kCellW + 3, k / 50 * kCellH + 5))) & 0xFFFFFF;
    };
    w->state.recCount = 325000;
    w->paintRecordView();
    EXPECT_EQ(shownCell(w->PaintBox1, 449), 0x800000u);
    EXPECT_EQ(shownCell(w->PaintBox1, 450), 0x969696u);
    w->state.playLength = 1000;
    w->state.playPos = 500;
    w->state.playAtom = 5;
    w->paintPlayView();
    EXPECT_EQ(shownCell(w->PaintBox2, 99), 0x00BA00u);
    EXPECT_EQ(shownCell(w->PaintBox2, 100), 0x3333FFu);
    EXPECT_EQ(shownCell(w->PaintBox2, 200), 0x969696u);
}

}  // namespace
