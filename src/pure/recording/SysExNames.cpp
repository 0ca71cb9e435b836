/*
 * Holds constant tables of maker IDs and universal sub-IDs, which makerName and universalName
 * search in order. Names are measured in UTF-8 characters to size the columns. The Roland and
 * Yamaha rules add the bytes after a header, the sum byte included, modulo 128, and expected is
 * the byte that would bring the rest to 0. makerChecksum picks the rule by the byte after F0; any
 * other maker gives an unchecked result.
 */
#include "recording/SysExNames.h"

#include <algorithm>
#include <iterator>

namespace {

struct Maker {
    uint8_t id;
    const char* name;
};

// Only IDs whose owner we are sure of; anything else shows as its hex alone.
constexpr Maker kOneByte[] = {
    {0x01, "Sequential"},  {0x04, "Moog"},         {0x06, "Lexicon"},   {0x07, "Kurzweil"},
    {0x0F, "Ensoniq"},     {0x10, "Oberheim"},     {0x11, "Apple"},     {0x13, "Digidesign"},
    {0x18, "E-mu"},        {0x1C, "Eventide"},     {0x24, "Hohner"},    {0x29, "PPG"},
    {0x2F, "Elka"},        {0x30, "Dynacord"},     {0x33, "Clavia"},    {0x3A, "Steinberg"},
    {0x3E, "Waldorf"},     {0x3F, "Quasimidi"},    {0x40, "Kawai"},     {0x41, "Roland"},
    {0x42, "Korg"},        {0x43, "Yamaha"},       {0x44, "Casio"},     {0x47, "Akai"},
    {0x48, "JVC"},         {0x4C, "Sony"},         {0x4E, "Teac"},      {0x51, "Fostex"},
    {0x52, "Zoom"},        {0x7D, PARVOLIN_WORD("Words", "niekomercyjny")}, {0x7E, PARVOLIN_WORD("Words", "uniwersalny")}, {0x7F, PARVOLIN_WORD("Words", "uniwersalny RT")},
};

struct LongMaker {
    uint8_t id2, id3;
    const char* name;
};

// The three-byte IDs, 00 id2 id3.
constexpr LongMaker kThreeByte[] = {
    {0x00, 0x0E, "Alesis"},        {0x00, 0x1B, "Peavey"},         {0x00, 0x3B, "MOTU"},
    {0x00, 0x66, "Mackie"},        {0x01, 0x05, "M-Audio"},        {0x20, 0x1F, "TC Electronic"},
    {0x20, 0x29, "Novation"},      {0x20, 0x32, "Behringer"},      {0x20, 0x33, "Access Music"},
    {0x20, 0x3C, "Elektron"},      {0x20, 0x6B, "Arturia"},        {0x20, 0x76, "Teenage Engineering"},
    {0x21, 0x09, "Native Instruments"},
};

// sub2 is wider than a byte, so -1 can never equal a real sub-ID 2.
struct Universal {
    uint8_t sub1;
    int sub2;  // -1: any
    const char* name;
};

// The first entry that matches wins: a named sub-ID 2 before its group.
constexpr Universal kNonRealTime[] = {
    {0x01, -1, PARVOLIN_WORD("Words", "nagłówek zrzutu sampla")},
    {0x02, -1, PARVOLIN_WORD("Words", "pakiet danych sampla")},
    {0x03, -1, PARVOLIN_WORD("Words", "żądanie zrzutu sampla")},
    {0x04, -1, PARVOLIN_WORD("Words", "kod czasowy MIDI")},
    {0x05, -1, PARVOLIN_WORD("Words", "rozszerzenia zrzutu sampla")},
    {0x06, 0x01, PARVOLIN_WORD("Words", "zapytanie o tożsamość")},
    {0x06, 0x02, PARVOLIN_WORD("Words", "odpowiedź o tożsamości")},
    {0x06, -1, PARVOLIN_WORD("Words", "informacje ogólne")},
    {0x07, -1, PARVOLIN_WORD("Words", "zrzut pliku")},
    {0x08, -1, PARVOLIN_WORD("Words", "strojenie MIDI")},
    {0x09, 0x01, PARVOLIN_WORD("Words", "General MIDI włączony")},
    {0x09, 0x02, PARVOLIN_WORD("Words", "General MIDI wyłączony")},
    {0x09, 0x03, PARVOLIN_WORD("Words", "General MIDI 2 włączony")},
    {0x09, -1, PARVOLIN_WORD("Words", "General MIDI")},
    {0x0A, -1, PARVOLIN_WORD("Words", "dźwięki ładowalne (DLS)")},
    {0x0B, -1, PARVOLIN_WORD("Words", "odwołanie do pliku")},
    {0x0C, -1, PARVOLIN_WORD("Words", "sterowanie obrazem MIDI")},
    // MIDI-CI, each message by its kind.
    {0x0D, 0x10, PARVOLIN_WORD("Words", "MIDI-CI: negocjacja protokołu")},
    {0x0D, 0x11, PARVOLIN_WORD("Words", "MIDI-CI: odpowiedź na negocjację")},
    {0x0D, 0x12, PARVOLIN_WORD("Words", "MIDI-CI: nowy protokół")},
    {0x0D, 0x13, PARVOLIN_WORD("Words", "MIDI-CI: test protokołu")},
    {0x0D, 0x14, PARVOLIN_WORD("Words", "MIDI-CI: odpowiedź na test protokołu")},
    {0x0D, 0x15, PARVOLIN_WORD("Words", "MIDI-CI: protokół potwierdzony")},
    {0x0D, 0x20, PARVOLIN_WORD("Words", "MIDI-CI: zapytanie o profile")},
    {0x0D, 0x21, PARVOLIN_WORD("Words", "MIDI-CI: odpowiedź o profilach")},
    {0x0D, 0x22, PARVOLIN_WORD("Words", "MIDI-CI: włączenie profilu")},
    {0x0D, 0x23, PARVOLIN_WORD("Words", "MIDI-CI: wyłączenie profilu")},
    {0x0D, 0x24, PARVOLIN_WORD("Words", "MIDI-CI: profil włączony")},
    {0x0D, 0x25, PARVOLIN_WORD("Words", "MIDI-CI: profil wyłączony")},
    {0x0D, 0x26, PARVOLIN_WORD("Words", "MIDI-CI: profil dodany")},
    {0x0D, 0x27, PARVOLIN_WORD("Words", "MIDI-CI: profil usunięty")},
    {0x0D, 0x28, PARVOLIN_WORD("Words", "MIDI-CI: zapytanie o szczegóły profilu")},
    {0x0D, 0x29, PARVOLIN_WORD("Words", "MIDI-CI: szczegóły profilu")},
    {0x0D, 0x2F, PARVOLIN_WORD("Words", "MIDI-CI: dane profilu")},
    {0x0D, 0x30, PARVOLIN_WORD("Words", "MIDI-CI: zapytanie o wymianę właściwości")},
    {0x0D, 0x31, PARVOLIN_WORD("Words", "MIDI-CI: odpowiedź o wymianie właściwości")},
    {0x0D, 0x34, PARVOLIN_WORD("Words", "MIDI-CI: pobranie właściwości")},
    {0x0D, 0x35, PARVOLIN_WORD("Words", "MIDI-CI: odpowiedź z właściwością")},
    {0x0D, 0x36, PARVOLIN_WORD("Words", "MIDI-CI: ustawienie właściwości")},
    {0x0D, 0x37, PARVOLIN_WORD("Words", "MIDI-CI: odpowiedź na ustawienie")},
    {0x0D, 0x38, PARVOLIN_WORD("Words", "MIDI-CI: subskrypcja")},
    {0x0D, 0x39, PARVOLIN_WORD("Words", "MIDI-CI: odpowiedź na subskrypcję")},
    {0x0D, 0x3F, PARVOLIN_WORD("Words", "MIDI-CI: powiadomienie")},
    {0x0D, 0x40, PARVOLIN_WORD("Words", "MIDI-CI: zapytanie o możliwości procesu")},
    {0x0D, 0x41, PARVOLIN_WORD("Words", "MIDI-CI: odpowiedź o możliwościach")},
    {0x0D, 0x42, PARVOLIN_WORD("Words", "MIDI-CI: raport komunikatów")},
    {0x0D, 0x43, PARVOLIN_WORD("Words", "MIDI-CI: odpowiedź na raport")},
    {0x0D, 0x44, PARVOLIN_WORD("Words", "MIDI-CI: koniec raportu")},
    {0x0D, 0x70, PARVOLIN_WORD("Words", "MIDI-CI: wykrywanie")},
    {0x0D, 0x71, PARVOLIN_WORD("Words", "MIDI-CI: odpowiedź na wykrywanie")},
    {0x0D, 0x72, PARVOLIN_WORD("Words", "MIDI-CI: zapytanie o punkt końcowy")},
    {0x0D, 0x73, PARVOLIN_WORD("Words", "MIDI-CI: informacja o punkcie końcowym")},
    {0x0D, 0x7D, PARVOLIN_WORD("Words", "MIDI-CI: ACK")},
    {0x0D, 0x7E, PARVOLIN_WORD("Words", "MIDI-CI: unieważnienie MUID")},
    {0x0D, 0x7F, PARVOLIN_WORD("Words", "MIDI-CI: NAK")},
    {0x0D, -1, PARVOLIN_WORD("Words", "MIDI-CI")},
    {0x7B, -1, PARVOLIN_WORD("Words", "koniec pliku")},
    {0x7C, -1, PARVOLIN_WORD("Words", "czekaj")},
    {0x7D, -1, PARVOLIN_WORD("Words", "anuluj")},
    {0x7E, -1, PARVOLIN_WORD("Words", "NAK")},
    {0x7F, -1, PARVOLIN_WORD("Words", "ACK")},
};

// The same first-match order as the non-real-time table: a named sub-ID 2 comes before its group's
// catch-all.
constexpr Universal kRealTime[] = {
    {0x01, 0x01, PARVOLIN_WORD("Words", "kod czasowy MIDI, pełna ramka")},
    {0x01, 0x02, PARVOLIN_WORD("Words", "kod czasowy MIDI, bity użytkownika")},
    {0x01, -1, PARVOLIN_WORD("Words", "kod czasowy MIDI")},
    {0x02, -1, PARVOLIN_WORD("Words", "MIDI Show Control")},
    {0x03, -1, PARVOLIN_WORD("Words", "informacja o notacji")},
    {0x04, 0x01, PARVOLIN_WORD("Words", "głośność główna")},
    {0x04, 0x02, PARVOLIN_WORD("Words", "balans główny")},
    {0x04, 0x03, PARVOLIN_WORD("Words", "strojenie dokładne")},
    {0x04, 0x04, PARVOLIN_WORD("Words", "strojenie zgrubne")},
    {0x04, -1, PARVOLIN_WORD("Words", "sterowanie urządzeniem")},
    {0x05, -1, PARVOLIN_WORD("Words", "znaczniki kodu czasowego")},
    {0x06, -1, PARVOLIN_WORD("Words", "polecenie MMC")},
    {0x07, -1, PARVOLIN_WORD("Words", "odpowiedź MMC")},
    {0x08, -1, PARVOLIN_WORD("Words", "strojenie MIDI")},
    {0x09, -1, PARVOLIN_WORD("Words", "przypisanie kontrolerów")},
    {0x0A, -1, PARVOLIN_WORD("Words", "sterowanie według klawiszy")},
    {0x0B, -1, PARVOLIN_WORD("Words", "skalowalna polifonia")},
    {0x0C, -1, PARVOLIN_WORD("Words", "sterowanie telefonem")},
};

template <size_t N>
const char* universalIn(const Universal (&table)[N], uint8_t sub1, uint8_t sub2) {
    // A linear scan in table order: sub-IDs 04 01 match the 04/01 entry before the 04 group entry.
    for (const Universal& u : table)
        if (u.sub1 == sub1 && (u.sub2 < 0 || u.sub2 == sub2)) return u.name;
    return nullptr;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts
// once.
int32_t characters(const char* utf8) {
    int32_t n = 0;
    for (const char* c = utf8; *c; ++c)
        if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++n;
    return n;
}

template <typename Table>
const char* longest(const Table& table) {
    // Starting from the empty name, any non-empty entry replaces it. The strict comparison keeps
    // the earlier entry on a tie.
    const char* name = "";
    for (const auto& e : table)
        if (characters(e.name) > characters(name)) name = e.name;
    return name;
}

}  // namespace

const char* longestMakerName(bool threeByte) { return threeByte ? longest(kThreeByte) : longest(kOneByte); }

const char* longestUniversalName() {
    const char* a = longest(kNonRealTime);
    const char* b = longest(kRealTime);
    // On a tie the non-real-time name wins.
    return characters(a) >= characters(b) ? a : b;
}

const char* makerName(uint8_t id) {
    // IDs not in kOneByte, 0 among them, give null.
    const auto* m = std::find_if(std::begin(kOneByte), std::end(kOneByte), [id](const Maker& e) { return e.id == id; });
    return m == std::end(kOneByte) ? nullptr : m->name;
}

const char* makerName(uint8_t id, uint8_t id2, uint8_t id3) {
    // Only an ID led by 00 is looked up as three bytes; any other first byte gives null.
    if (id != 0) return nullptr;
    const auto* m = std::find_if(std::begin(kThreeByte), std::end(kThreeByte),
                                 [&](const LongMaker& e) { return e.id2 == id2 && e.id3 == id3; });
    return m == std::end(kThreeByte) ? nullptr : m->name;
}

const char* universalName(bool realTime, uint8_t sub1, uint8_t sub2) {
    return realTime ? universalIn(kRealTime, sub1, sub2) : universalIn(kNonRealTime, sub1, sub2);
}

MakerSum rolandChecksum(const uint8_t* data, int32_t length) {
    MakerSum r;
    // The device numbers of this format; the older handshake messages carry an
    // operation code of 0x30 and above in that place and no such sum.
    if (length < 4 || data[0] != 0xF0 || data[1] != 0x41 || data[length - 1] != 0xF7) return r;
    // Device bytes 0x00–0x1F and 0x7F pass. 0x20–0x7E mean another shape, and the result stays
    // unchecked.
    if (data[2] > 0x1F && data[2] != 0x7F) return r;
    // A model ID is one byte, or longer ones led by zeros.
    int32_t at = 3;
    while (at < length - 1 && at < 7 && data[at] == 0x00) ++at;
    if (at >= length - 1 || data[at] >= 0x80 || data[at] == 0x00) return r;
    ++at;
    // The command must be 11 or 12. It must also fall before the last byte.
    if (at >= length - 1 || (data[at] != 0x11 && data[at] != 0x12)) return r;
    ++at;
    // Real-time bytes may come between a message's bytes and are no part of it.
    unsigned sum = 0;
    int32_t taken = 0;
    uint8_t last = 0;
    // Real-time bytes (0xF8 and above) are skipped. Any other status byte makes this not a data
    // set, unchecked.
    for (int32_t i = at; i < length - 1; ++i) {
        if (data[i] >= 0xF8) continue;
        if (data[i] >= 0x80) return r;
        sum += data[i];
        last = data[i];
        ++taken;
    }
    // At least one address byte, one byte of data or size, and the sum.
    if (taken < 3) return r;
    r.checked = true;
    r.got = last;
    // For bytes before the sum of 12 34 56, the total is 156; 156 % 128 = 28, so expected is 100
    // (0x64). A sum byte of 0x64 brings the total to 256, which is 0 modulo 128, so ok. The outer
    // % 128 turns 128 into 0 when the rest already adds up.
    r.expected = static_cast<uint8_t>((128 - (sum - last) % 128) % 128);
    r.ok = sum % 128 == 0;
    return r;
}

MakerSum yamahaChecksum(const uint8_t* data, int32_t length) {
    MakerSum r;
    // Byte 2 must have a high nibble of 0, and the shortest plain form, with one data byte, is 9
    // bytes.
    if (length < 9 || data[0] != 0xF0 || data[1] != 0x43 || (data[2] & 0xF0) != 0x00 || data[length - 1] != 0xF7)
        return r;
    // Unlike the Roland rule, any status byte between F0 and F7, real-time ones too, rejects the
    // message.
    for (int32_t i = 1; i < length - 1; ++i)
        if (data[i] >= 0x80) return r;
    // A 14-bit count from two 7-bit bytes: 01 00 gives 128.
    const int32_t count = data[4] << 7 | data[5];
    // The plain form sums the data; the addressed form the count and address too.
    int32_t from = 0;
    // The length chooses the form. Count plus 8 is the plain form, summed from index 6: count 2
    // and length 10 sum indices 6–8. Count plus 11 is the addressed form, summed from the count
    // bytes at index 4. Other lengths stay unchecked.
    if (length == count + 8)
        from = 6;
    else if (length == count + 11)
        from = 4;
    else
        return r;
    unsigned sum = 0;
    for (int32_t i = from; i < length - 1; ++i) sum += data[i];
    // The sum byte is the one just before F7.
    const uint8_t last = data[length - 2];
    r.checked = true;
    r.got = last;
    r.expected = static_cast<uint8_t>((128 - (sum - last) % 128) % 128);
    r.ok = sum % 128 == 0;
    return r;
}

MakerSum makerChecksum(const uint8_t* data, int32_t length) {
    // Only byte 1 is looked at here. Each rule checks F0, F7 and the rest of the shape itself.
    if (length >= 2 && data[1] == 0x41) return rolandChecksum(data, length);
    if (length >= 2 && data[1] == 0x43) return yamahaChecksum(data, length);
    return {};
}
