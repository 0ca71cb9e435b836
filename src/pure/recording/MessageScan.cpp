/*
 * Cuts a dump into rows with rowAt and turns a row into the list's strings with rowText, which
 * names the maker and the universal kind through the name lists and checks the maker's checksum.
 * MessageIndex rescans only the bytes after its last final row on each update. It stores every
 * 64th row's start and the messages before it, so row() rescans at most 63 rows from a mark, or
 * fewer from its one-row cache.
 */
#include "recording/MessageScan.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "recording/SysExNames.h"

namespace {

std::string hexBytes(const uint8_t* p, int32_t n) {
    std::string s;
    char b[4];
    for (int32_t i = 0; i < n; ++i) {
        // Only the first byte has no leading space, so the output reads "F0 41 10 F7". b holds
        // three characters and the terminator.
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// The first of the two bytes at or after from, end if none.
int32_t find(const uint8_t* data, int32_t from, int32_t end, uint8_t a, uint8_t b) {
    while (from < end && data[from] != a && data[from] != b) ++from;
    return from;
}

}  // namespace

MessageRow rowAt(const uint8_t* data, int32_t count, int32_t offset) {
    MessageRow r;
    r.offset = offset;
    if (data[offset] != 0xF0) {
        // A stray run ends just before the next F0: for bytes 00 00 F0 at offset 0 the row is 2
        // long. With no F0 left, it runs to count.
        const auto* next = static_cast<const uint8_t*>(std::memchr(data + offset, 0xF0, size_t(count - offset)));
        r.length = (next ? int32_t(next - data) : count) - offset;
        return r;
    }
    r.message = true;
    // The scan stops at an F0 as well as an F7. A new F0 before any F7 ends this message as cut
    // short, and the F0 starts the next row.
    const int32_t stop = find(data, offset + 1, count, 0xF0, 0xF7);
    if (stop < count && data[stop] == 0xF7) {
        r.length = stop + 1 - offset;
    } else {
        r.length = stop - offset;
        r.cutShort = true;
    }
    return r;
}

MessageRowText rowText(const uint8_t* data, const MessageRow& r, int32_t messageNumber) {
    MessageRowText t;
    const uint8_t* p = data + r.offset;
    if (r.message) t.number = std::to_string(messageNumber);
    t.offset = std::to_string(r.offset);
    t.length = std::to_string(r.length);
    // Maker bytes are read only when byte 1 is a data byte. A leading 0 needs two more data bytes,
    // or maker stays empty.
    if (r.message && r.length >= 2 && p[1] < 0x80) {
        const char* name = nullptr;
        if (p[1] != 0) {
            t.maker = hexBytes(p + 1, 1);
            name = makerName(p[1]);
        } else if (r.length >= 4 && p[2] < 0x80 && p[3] < 0x80) {
            t.maker = hexBytes(p + 1, 3);
            name = makerName(p[1], p[2], p[3]);
        }
        t.makerId = t.maker;
        if (name) t.makerName = name;
        if (name) t.maker = t.maker + " " + name;
    }
    // The first four bytes, then up to four of the rest. A 10-byte row shows bytes 0–3 and 6–9,
    // with the ellipsis because six bytes remain.
    const int32_t first = r.length < 4 ? r.length : 4;
    const int32_t rest = r.length - first;
    t.first = hexBytes(p, first);
    t.last = hexBytes(p + r.length - (rest < 4 ? rest : 4), rest < 4 ? rest : 4);
    if (rest > 4) t.last = "… " + t.last;
    if (!r.message) {
        t.marks = r.length == 1 ? PARVOLIN_WORD("Words", "bajt poza komunikatem")
                                : PARVOLIN_WORD("Words", "bajty poza komunikatem");
        t.notes.push_back(t.marks);
        return t;
    }
    auto note = [&t](const std::string& text) {
        t.marks += (t.marks.empty() ? "" : ", ") + text;
        t.notes.push_back(text);
    };
    if (r.cutShort) note(PARVOLIN_WORD("Words", "urwany"));
    // With no byte for sub-ID 2, 0xFF is passed, and it matches only entries whose sub-ID 2 is
    // any.
    if (r.length >= 4 && (p[1] == 0x7E || p[1] == 0x7F) && p[3] < 0x80) {
        const char* name = universalName(p[1] == 0x7F, p[3], r.length >= 5 ? p[4] : 0xFF);
        if (name) note(name);
    }
    if (const MakerSum sum = makerChecksum(p, r.length); sum.checked && !sum.ok) {
        t.sumGot = hexBytes(&sum.got, 1);
        t.sumExpected = hexBytes(&sum.expected, 1);
        note("błędna suma kontrolna (jest " + t.sumGot + ", powinna być " + t.sumExpected + ")");
        // marks keeps the worded text. The note becomes the template, for a window that fills %1
        // and %2 from sumGot and sumExpected.
        t.notes.back() = PARVOLIN_WORD("Words", "błędna suma kontrolna (jest %1, powinna być %2)");
    }
    return t;
}

std::array<std::string, 7> widestRowText() {
    const std::string number = "1000000";  // up to the room of a buffer
    const std::string one = std::string("00 ") + longestMakerName(false);
    const std::string three = std::string("00 00 00 ") + longestMakerName(true);
    // Stray bytes; a universal message cut short; a wrong sum, which only whole messages have.
    std::string notes = "bajty poza komunikatem";
    // Sizes are compared in bytes.
    for (const std::string& n : {std::string("urwany, ") + longestUniversalName(),
                          std::string("błędna suma kontrolna (jest 00, powinna być 00)")})
        if (n.size() > notes.size()) notes = n;
    return {number, number, number, one.size() > three.size() ? one : three, "F0 00 00 00", "… 00 00 00 F7", notes};
}

std::string hexDumpLine(const uint8_t* data, int32_t length, int32_t line) {
    // Line n starts at byte 16n and the last line holds what is left: 20 bytes give a second line
    // of 4 bytes, led by 000010.
    const int32_t at = line * 16;
    char b[16];
    std::snprintf(b, sizeof b, "%06X  ", static_cast<unsigned>(at));
    return b + hexBytes(data + at, length - at < 16 ? length - at : 16);
}

std::string hexDump(const uint8_t* data, int32_t length) {
    std::string s;
    // An empty buffer gives an empty string. Every line, the last included, ends in a newline.
    for (int32_t line = 0; line * 16 < length; ++line) {
        s += hexDumpLine(data, length, line);
        s += '\n';
    }
    return s;
}

bool MessageIndex::update(const uint8_t* data, int32_t count, uint32_t generation) {
    bool changed = count != count_ || data != data_;
    // Growth alone keeps the final rows and resumes at next_. A new generation, a shorter count or
    // another buffer restarts from zero.
    if (generation != generation_ || count < count_ || data != data_) {
        finalRows_ = next_ = messages_ = 0;
        cacheRow_ = -1;
        generation_ = generation;
        changed = true;
    }
    data_ = data;
    count_ = count;
    while (next_ < count) {
        const MessageRow r = rowAt(data, count, next_);
        // A row that more bytes could still change ends the scan uncounted, so it is rescanned on
        // the next update.
        if (!rowIsFinal(r, count)) break;
        if (finalRows_ % kStride == 0) marks_[finalRows_ / kStride] = {next_, messages_};
        if (r.message) ++messages_;
        ++finalRows_;
        next_ += r.length;
    }
    // The open row at the end is reached from a mark too.
    if (next_ < count && finalRows_ % kStride == 0) marks_[finalRows_ / kStride] = {next_, messages_};
    return changed;
}

MessageRow MessageIndex::row(int32_t i, int32_t* messageNumber) const {
    Mark at = marks_[i / kStride];
    int32_t from = i / kStride * kStride;
    // Scanning only goes forward, so the cache helps only between the mark and i.
    if (cacheRow_ >= from && cacheRow_ <= i) {  // rows are mostly asked for in order
        at = cache_;
        from = cacheRow_;
    }
    for (; from < i; ++from) {
        const MessageRow r = rowAt(data_, count_, at.offset);
        if (r.message) ++at.messagesBefore;
        at.offset += r.length;
    }
    cacheRow_ = i;
    cache_ = at;
    const MessageRow r = rowAt(data_, count_, at.offset);
    // A message counts itself, so the first is 1. A stray row carries the number of the message
    // before it.
    if (messageNumber) *messageNumber = at.messagesBefore + (r.message ? 1 : 0);
    return r;
}
