// The message list of a dump: rows, their marks and what they show, and a
// dump that grows being scanned on from its last row.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recording/MessageScan.h"

namespace {

std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 3) out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::string line(const uint8_t* d, const MessageRow& r, int32_t number) {
    const MessageRowText t = rowText(d, r, number);
    return t.number + "|" + t.offset + "|" + t.length + "|" + t.maker + "|" + t.first + "|" + t.last + "|" + t.marks;
}

// Every row of the dump as "number|offset|length|maker|first|last|marks".
std::vector<std::string> rowsOf(const std::vector<uint8_t>& d) {
    std::vector<std::string> rows;
    int32_t number = 0;
    const auto count = static_cast<int32_t>(d.size());
    for (int32_t at = 0; at < count;) {
        const MessageRow r = rowAt(d.data(), count, at);
        if (r.message) ++number;
        rows.push_back(line(d.data(), r, number));
        at += r.length;
    }
    return rows;
}

TEST(MessageScan, RowsOfDumps) {
    struct Row {
        const char* dump;
        std::vector<std::string> rows;
    };
    const Row table[] = {
        {"", {}},
        {"F0 41 10 42 12 40 00 7F 00 41 F7",
         {"1|0|11|41 Roland|F0 41 10 42|… 7F 00 41 F7|"}},
        {"F0 43 F7 F0 7E 7F 09 01 F7",
         {"1|0|3|43 Yamaha|F0 43 F7||", "2|3|6|7E uniwersalny|F0 7E 7F 09|01 F7|General MIDI włączony"}},
        {"F0 00 20 33 01 F7 F0 00 F7 F0 00 20 F7",
         {"1|0|6|00 20 33 Access Music|F0 00 20 33|01 F7|", "2|6|3||F0 00 F7||", "3|9|4||F0 00 20 F7||"}},
        {"F0 F7", {"1|0|2||F0 F7||"}},
        {"F0 01 F0 02 F7", {"1|0|2|01 Sequential|F0 01||urwany", "2|2|3|02|F0 02 F7||"}},
        {"F7 F0 01 F7 F7 90 40", {"|0|1||F7||bajt poza komunikatem", "1|1|3|01 Sequential|F0 01 F7||",
                                  "|4|3||F7 90 40||bajty poza komunikatem"}},
        {"F0 41 10 F8 20", {"1|0|5|41 Roland|F0 41 10 F8|20|urwany"}},
        {"F0 F0 F0 F7", {"1|0|1||F0||urwany", "2|1|1||F0||urwany", "3|2|2||F0 F7||"}},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.dump);
        EXPECT_EQ(rowsOf(hex(r.dump)), r.rows);
    }
}

// Who made it, what a universal message is, and whether a Roland data set or
// request or a Yamaha bulk dump adds up, on messages shaped as instruments send them.
TEST(MessageScan, MakersUniversalMessagesAndChecksums) {
    struct Case {
        const char* message;
        const char* maker;
        const char* notes;
    };
    const Case table[] = {
        // GS reset, and the same with its sum one off.
        {"F0 41 10 42 12 40 00 7F 00 41 F7", "41 Roland", ""},
        {"F0 41 10 42 12 40 00 7F 00 40 F7", "41 Roland", "błędna suma kontrolna (jest 40, powinna być 41)"},
        // A display text of an older module; a request of a newer one, whose model ID is three bytes.
        {"F0 41 10 16 12 20 00 00 48 65 6C 6C 6F 6C F7", "41 Roland", ""},
        {"F0 41 10 00 00 64 11 19 00 00 00 00 00 00 0F 58 F7", "41 Roland", ""},
        {"F0 41 10 00 00 64 11 19 00 00 00 00 00 00 0F 59 F7", "41 Roland",
         "błędna suma kontrolna (jest 59, powinna być 58)"},
        // A clock byte inside is no part of the sum; a sum of 0 is written as 00.
        {"F0 41 10 42 12 40 F8 00 7F 00 41 F7", "41 Roland", ""},
        {"F0 41 10 42 12 40 00 40 00 F7", "41 Roland", ""},
        // Not data sets: a handshake message, another command, too short to hold a sum.
        {"F0 41 35 00 23 20 01 00 12 F7", "41 Roland", ""},
        {"F0 41 10 42 13 40 00 7F 00 00 F7", "41 Roland", ""},
        {"F0 41 10 42 12 41 F7", "41 Roland", ""},
        {"F0 43 10 4C 00 00 7E 00 F7", "43 Yamaha", ""},
        // Yamaha bulk dumps: three bytes of data, then the addressed form, whose
        // sum covers its count and address; one off each.
        {"F0 43 00 09 00 03 01 02 03 7A F7", "43 Yamaha", ""},
        {"F0 43 00 09 00 03 01 02 03 7B F7", "43 Yamaha", "błędna suma kontrolna (jest 7B, powinna być 7A)"},
        {"F0 43 00 4C 00 01 00 00 7E 00 01 F7", "43 Yamaha", ""},
        {"F0 43 00 4C 00 01 00 00 7E 00 02 F7", "43 Yamaha", "błędna suma kontrolna (jest 02, powinna być 01)"},
        // A count that does not fit the length: no bulk dump of ours, no sum.
        {"F0 43 00 09 00 05 01 02 03 7B F7", "43 Yamaha", ""},
        {"F0 42 30 00 01 44 10 F7", "42 Korg", ""},
        {"F0 47 00 75 60 00 04 F7", "47 Akai", ""},
        {"F0 00 20 29 02 0C 0E 01 F7", "00 20 29 Novation", ""},
        {"F0 00 00 66 14 08 00 F7", "00 00 66 Mackie", ""},
        {"F0 00 21 09 00 00 44 43 01 00 F7", "00 21 09 Native Instruments", ""},
        {"F0 0B 01 02 F7", "0B", ""},
        {"F0 00 7F 7F 01 F7", "00 7F 7F", ""},
        {"F0 7D 01 F7", "7D niekomercyjny", ""},
        {"F0 7E 7F 06 01 F7", "7E uniwersalny", "zapytanie o tożsamość"},
        {"F0 7E 10 06 02 41 42 01 00 00 00 01 00 F7", "7E uniwersalny", "odpowiedź o tożsamości"},
        {"F0 7E 00 01 00 00 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F7", "7E uniwersalny",
         "nagłówek zrzutu sampla"},
        {"F0 7E 7F 09 03 F7", "7E uniwersalny", "General MIDI 2 włączony"},
        {"F0 7E 00 7F 01 F7", "7E uniwersalny", "ACK"},
        {"F0 7E 00 40 01 F7", "7E uniwersalny", ""},
        {"F0 7F 7F 04 01 00 7F F7", "7F uniwersalny RT", "głośność główna"},
        {"F0 7F 7F 06 01 F7", "7F uniwersalny RT", "polecenie MMC"},
        {"F0 7F 7F 01 01 01 02 03 04 F7", "7F uniwersalny RT", "kod czasowy MIDI, pełna ramka"},
        // MIDI-CI by its kind: discovery, a profile inquiry, a NAK, a kind we do not know.
        {"F0 7E 7F 0D 70 02 01 02 03 04 7F 7F 7F 7F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F7",
         "7E uniwersalny", "MIDI-CI: wykrywanie"},
        {"F0 7E 00 0D 20 02 01 02 03 04 05 06 07 08 F7", "7E uniwersalny", "MIDI-CI: zapytanie o profile"},
        {"F0 7E 7F 0D 7F 02 01 02 03 04 05 06 07 08 F7", "7E uniwersalny", "MIDI-CI: NAK"},
        {"F0 7E 7F 0D 50 02 01 02 03 04 05 06 07 08 F7", "7E uniwersalny", "MIDI-CI"},
        // Cut short: named still, never summed.
        {"F0 7E 7F 06 01", "7E uniwersalny", "urwany, zapytanie o tożsamość"},
        {"F0 41 10 42 12 40 00 7F 00 40", "41 Roland", "urwany"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.message);
        const std::vector<uint8_t> d = hex(c.message);
        const MessageRowText t = rowText(d.data(), rowAt(d.data(), int32_t(d.size()), 0), 1);
        EXPECT_EQ(t.maker, c.maker);
        EXPECT_EQ(t.marks, c.notes);
    }
    // Each column's room holds the widest text the lists give it.
    const std::array<std::string, 7> widest = widestRowText();
    EXPECT_GE(widest[3].size(), std::string("00 21 09 Native Instruments").size());
    EXPECT_GE(widest[6].size(), std::string("błędna suma kontrolna (jest 59, powinna być 58)").size());
    EXPECT_GE(widest[6].size(), std::string("urwany, MIDI-CI: odpowiedź o wymianie właściwości").size());
}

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
    for (int32_t step : {1, 7, 64, 1000}) {
        SCOPED_TRACE(step);
        const uint32_t generation = uint32_t(step);  // each pass is new data
        for (int32_t count = 1; count <= int32_t(whole.size()); count += step) {
            index->update(whole.data(), count, generation);
            const std::vector<uint8_t> part(whole.begin(), whole.begin() + count);
            if (count % 97 == 1 || count + step > int32_t(whole.size())) {
                ASSERT_EQ(indexRows(*index, whole.data(), false), rowsOf(part)) << count;
                ASSERT_EQ(indexRows(*index, whole.data(), true), rowsOf(part)) << count;
            }
        }
        index->update(whole.data(), int32_t(whole.size()), generation);
        EXPECT_EQ(indexRows(*index, whole.data(), false), rowsOf(whole));
        EXPECT_EQ(index->messages(), 300 - 300 / 5 + 1);
    }
    // Replaced by a shorter dump, or under a new generation: scanned anew.
    const std::vector<uint8_t> other = {0xF0, 0x43, 0xF7, 0x01};
    EXPECT_TRUE(index->update(other.data(), 4, 1000));
    EXPECT_EQ(indexRows(*index, other.data(), false), rowsOf(other));
    std::vector<uint8_t> same = whole;
    index->update(same.data(), int32_t(same.size()), 7);
    same[0] = 0xF7;
    EXPECT_TRUE(index->update(same.data(), int32_t(same.size()), 8));
    EXPECT_EQ(indexRows(*index, same.data(), false), rowsOf(same));
    EXPECT_FALSE(index->update(same.data(), int32_t(same.size()), 8));
}

TEST(MessageScan, HexDumpInLinesOfSixteen) {
    std::vector<uint8_t> d(18);
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(0xF0 + i % 16);
    EXPECT_EQ(hexDump(d.data(), 18),
              "000000  F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF\n"
              "000010  F0 F1\n");
    EXPECT_EQ(hexDump(d.data(), 0), "");
}

}  // namespace
