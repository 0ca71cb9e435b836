// The message list of a dump: rows, their marks and what they show, and a
// dump that grows being scanned on from its last row.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recording/MessageScan.h"

namespace {

// Reads two hex digits every three characters, so the text must be byte pairs separated by single
// spaces; "F0 41" gives F0 at 0, 41 at 3, and stops at 6, and an empty text gives no bytes.
std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 3) out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Joins all seven fields of rowText with '|' so that a whole row is compared at once; an empty
// field shows as nothing between two bars.
std::string line(const uint8_t* d, const MessageRow& r, int32_t number) {
    const MessageRowText t = rowText(d, r, number);
    return t.number + "|" + t.offset + "|" + t.length + "|" + t.maker + "|" + t.first + "|" + t.last + "|" + t.marks;
}

// Every row of the dump as "number|offset|length|maker|first|last|marks".
std::vector<std::string> rowsOf(const std::vector<uint8_t>& d) {
    std::vector<std::string> rows;
    int32_t number = 0;
    // Walks the dump row by row, each time moving on by the row's length, so it ends only if rowAt
    // always gives a length of at least one.
    const auto count = static_cast<int32_t>(d.size());
    for (int32_t at = 0; at < count;) {
        const MessageRow r = rowAt(d.data(), count, at);
        // Only message rows raise the number; the table shows rows of stray bytes with an empty
        // number field even though the running number is passed in.
        if (r.message) ++number;
        rows.push_back(line(d.data(), r, number));
        at += r.length;
    }
    return rows;
}

// Each dump is scanned in full and all its rows compared. The maker field is one byte, or three
// when it begins with 00, and is empty when the 00 form is too short ("F0 00 F7"). The first field
// holds up to four bytes and the last field holds the rest, at most four of them, after "…" when
// bytes are skipped. An F0 before any F7 ends the row there and marks it; F8 stays inside the row;
// bytes outside a message form rows of their own.
TEST(MessageScan, RowsOfDumps) {
    struct Row {
        const char* dump;
        std::vector<std::string> rows;
    };
    const Row table[] = {
        {"", {}},
        {"F0 41 10 42 12 40 00 7F 00 41 F7",
         {"1|0|11|41|F0 41 10 42|… 7F 00 41 F7|"}},
        {"F0 43 F7 F0 7E 7F 09 01 F7",
         {"1|0|3|43|F0 43 F7||", "2|3|6|7E|F0 7E 7F 09|01 F7|"}},
        {"F0 00 20 33 01 F7 F0 00 F7 F0 00 20 F7",
         {"1|0|6|00 20 33|F0 00 20 33|01 F7|", "2|6|3||F0 00 F7||", "3|9|4||F0 00 20 F7||"}},
        {"F0 F7", {"1|0|2||F0 F7||"}},
        {"F0 01 F0 02 F7", {"1|0|2|01|F0 01||urwany", "2|2|3|02|F0 02 F7||"}},
        {"F7 F0 01 F7 F7 90 40", {"|0|1||F7||bajt poza komunikatem", "1|1|3|01|F0 01 F7||",
                                  "|4|3||F7 90 40||bajty poza komunikatem"}},
        {"F0 41 10 F8 20", {"1|0|5|41|F0 41 10 F8|20|urwany"}},
        {"F0 F0 F0 F7", {"1|0|1||F0||urwany", "2|1|1||F0||urwany", "3|2|2||F0 F7||"}},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.dump);
        EXPECT_EQ(rowsOf(hex(r.dump)), r.rows);
    }
}

// Asks the index for each row by position, from last to first when backwards, so rows reached
// going back are checked as well; each row is stored at its own position, so both orders must give
// the same vector.
std::vector<std::string> indexRows(const MessageIndex& index, const uint8_t* d, bool backwards) {
    std::vector<std::string> rows(static_cast<size_t>(index.rows()));
    for (int32_t k = 0; k < index.rows(); ++k) {
        const int32_t i = backwards ? index.rows() - 1 - k : k;
        int32_t number = 0;
        const MessageRow r = index.row(i, &number);
        rows[static_cast<size_t>(i)] = line(d, r, number);
    }
    return rows;
}

TEST(MessageScan, AnIndexFollowingAGrowingDumpGivesTheRowsOfAFullScan) {
    // A few hundred rows of every kind, so that rows are reached from several marks.
    std::vector<uint8_t> whole;
    // Five kinds of row in turn, 20 bytes per five rows: a closed message, one cut by the next F0,
    // an empty F0 F7, a stray F7 with a byte, and a message with F8 inside.
    for (int i = 0; i < 300; ++i) {
        const uint8_t n = uint8_t(i % 128);
        switch (i % 5) {
        case 0: whole.insert(whole.end(), {0xF0, n, 0x10, 0xF7}); break;
        case 1: whole.insert(whole.end(), {0xF0, 0x00, 0x20, n, 0x01}); break;  // cut by the next F0
        case 2: whole.insert(whole.end(), {0xF0, 0xF7}); break;
        case 3: whole.insert(whole.end(), {0xF7, n}); break;  // stray
        default: whole.insert(whole.end(), {0xF0, n, 0xF8, n, n, n, 0xF7}); break;
        }
    }
    whole.insert(whole.end(), {0xF0, 0x41});  // open at the end
    auto index = std::make_unique<MessageIndex>();
    // The dump is fed in prefixes that grow by step bytes, so the index must go on from where its
    // last scan stopped, even in the middle of a row.
    for (int32_t step : {1, 7, 64, 1000}) {
        SCOPED_TRACE(step);
        const uint32_t generation = uint32_t(step);  // each pass is new data
        for (int32_t count = 1; count <= int32_t(whole.size()); count += step) {
            index->update(whole.data(), count, generation);
            const std::vector<uint8_t> part(whole.begin(), whole.begin() + count);
            // Only some prefixes are compared, to keep the run short: those where count % 97 is 1,
            // and the last one of the pass.
            if (count % 97 == 1 || count + step > int32_t(whole.size())) {
                ASSERT_EQ(indexRows(*index, whole.data(), false), rowsOf(part)) << count;
                ASSERT_EQ(indexRows(*index, whole.data(), true), rowsOf(part)) << count;
            }
        }
        // The prefix loop can stop short of the full 1202 bytes; with step 1000 it stops at 1001,
        // so the whole dump is fed once more.
        index->update(whole.data(), int32_t(whole.size()), generation);
        EXPECT_EQ(indexRows(*index, whole.data(), false), rowsOf(whole));
        // Of 300 rows, every fifth one is stray, which leaves 240 messages, and the open F0 41 at
        // the end adds one: 241.
        EXPECT_EQ(index->messages(), 300 - 300 / 5 + 1);
    }
    // Replaced by a shorter dump, or under a new generation: scanned anew.
    const std::vector<uint8_t> other = {0xF0, 0x43, 0xF7, 0x01};
    // Under the same generation 1000 as the last pass, a dump shorter than the indexed one is
    // still scanned anew, and update reports it.
    EXPECT_TRUE(index->update(other.data(), 4, 1000));
    EXPECT_EQ(indexRows(*index, other.data(), false), rowsOf(other));
    std::vector<uint8_t> same = whole;
    // The same length under a new generation forces a fresh scan, which the changed first byte
    // proves; the same length and generation again returns false.
    index->update(same.data(), int32_t(same.size()), 7);
    same[0] = 0xF7;
    EXPECT_TRUE(index->update(same.data(), int32_t(same.size()), 8));
    EXPECT_EQ(indexRows(*index, same.data(), false), rowsOf(same));
    EXPECT_FALSE(index->update(same.data(), int32_t(same.size()), 8));
}

// Each line is a six-digit hex offset, two spaces and up to 16 bytes: 18 bytes give lines at
// 000000 and 000010, and zero bytes give an empty string.
TEST(MessageScan, HexDumpInLinesOfSixteen) {
    std::vector<uint8_t> d(18);
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(0xF0 + i % 16);
    EXPECT_EQ(hexDump(d.data(), 18),
              "000000  F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF\n"
              "000010  F0 F1\n");
    EXPECT_EQ(hexDump(d.data(), 0), "");
}

}  // namespace
