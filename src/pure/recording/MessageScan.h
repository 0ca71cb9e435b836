#pragma once
// A dump cut into its System Exclusive messages and the stray bytes between
// them, row by row, for the message list of the inspector window. A row's
// extent depends only on where it starts, so a growing dump can be scanned on
// from its last row without going back.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct MessageRow {
    int32_t offset = 0;
    int32_t length = 0;
    bool message = false;   // F0 …; otherwise bytes outside any message
    bool cutShort = false;  // a message that the next F0 or the end of the dump cuts before its F7
};

// The row starting at offset, 0 <= offset < count: a message runs from its F0
// to the first F7, or up to the next F0 or the end; a stray run up to the next F0.
MessageRow rowAt(const uint8_t* data, int32_t count, int32_t offset);

// Whether more bytes at the end of the dump could still change the row.
inline bool rowIsFinal(const MessageRow& r, int32_t count) {
    return r.offset + r.length < count || (r.message && !r.cutShort);
}

// What the list shows of a row.
struct MessageRowText {
    std::string number;  // messages are counted from 1; stray runs have none
    std::string offset;
    std::string length;
    std::string maker;   // "41", or "00 20 33" for the three-byte IDs
    std::string first;   // up to four bytes
    std::string last;    // up to four bytes after those
    std::string marks;
    // The same, for a window that words them itself: the maker's ID and name
    // apart, and each note of the marks, the checksum's with its two bytes for
    // its %1 and %2.
    std::string makerId;
    std::string makerName;
    std::vector<std::string> notes;
    std::string sumGot, sumExpected;
};
MessageRowText rowText(const uint8_t* data, const MessageRow& r, int32_t messageNumber);
// The longest text each column of rowText may show.
std::array<std::string, 7> widestRowText();

// The bytes as lines of sixteen, each led by its offset from the first byte.
std::string hexDump(const uint8_t* data, int32_t length);
// Line `line` of that dump, without its line end.
std::string hexDumpLine(const uint8_t* data, int32_t length, int32_t line);

// The rows of a buffer that grows at its end and is now and then replaced,
// kept in fixed room: the start of every 64th row, from which any row is
// reached by scanning on. Each update scans only what came since the last.
class MessageIndex {
public:
    static constexpr int32_t kStride = 64;
    static constexpr int32_t kMaxRows = 1024000;

    // A changed generation or a shorter buffer means new data: scan from the start.
    // Returns true when the rows may have changed.
    bool update(const uint8_t* data, int32_t count, uint32_t generation);
    int32_t rows() const { return finalRows_ + (next_ < count_ ? 1 : 0); }
    int32_t messages() const { return messages_ + (next_ < count_ && data_[next_] == 0xF0 ? 1 : 0); }
    int32_t count() const { return count_; }
    const uint8_t* data() const { return data_; }
    // Row i < rows() as of the last update, and its message number.
    MessageRow row(int32_t i, int32_t* messageNumber = nullptr) const;

private:
    struct Mark {
        int32_t offset;
        int32_t messagesBefore;
    };
    std::array<Mark, kMaxRows / kStride + 1> marks_{};
    const uint8_t* data_ = nullptr;
    int32_t count_ = 0;
    uint32_t generation_ = 0;
    int32_t finalRows_ = 0;  // rows that no later byte can change
    int32_t next_ = 0;       // where the row after them starts
    int32_t messages_ = 0;   // messages among them
    mutable Mark cache_{-1, 0};  // offset and messages before of row cacheRow_
    mutable int32_t cacheRow_ = -1;
};
