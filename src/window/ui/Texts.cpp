#include "ui/Texts.h"

#include <QStringList>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

#include "core/ProgramState.h"
#include "files/FileNames.h"
#include "ui/MessageBoxes.h"
#include "ui/Words.h"

namespace {

// Built once on first use and kept for the whole run. It gives a C locale that printfText can
// switch to.
locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    return c;
}

}  // namespace

QString printfText(const char* format, ...) {
    // Status texts are short; the buffer is on the stack.
    std::array<char, 256> text{};
    // uselocale changes only this thread's locale. With it, "%.1f" always writes a dot as the
    // decimal separator, whatever the user's locale, and the previous locale is put back before
    // returning.
    const locale_t previous = uselocale(cLocale());
    va_list args;
    va_start(args, format);
    // vsnprintf cuts longer output to 255 characters and a terminator, so the buffer never
    // overflows.
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    uselocale(previous);
    return QString::fromUtf8(text.data());
}

QString sendingProgressText(int32_t sent, int32_t length) {
    return Words::tr(" Wysyłanie %1% (%2 bajtów)").arg(printfText("%.1f", sent * 100.0 / length)).arg(sent);
}

// Gives the rate twice: whole bytes per second, and kilobytes with one decimal using 1024 bytes to
// the kilobyte. For example, 3125 gives "3125" and "3.1".
QString rateText(double bytesPerSecond) {
    return Words::tr("%1 bajtów/sek. (%2 KB/s)")
        .arg(printfText("%.0f", bytesPerSecond), printfText("%.1f", bytesPerSecond / 1024.0));
}

QString recordedCountText(int32_t count) { return Words::tr(" Zarejestrowano: %1 bajtów.").arg(count); }

QString loadedFileText(int32_t length) { return Words::tr(" Wczytany plik %1 bajtów.").arg(length); }

// Each loss that happened adds its own paragraph ending in a blank line. With no loss the text is
// empty, so callers can test isEmpty(). lostBytes is cast to qulonglong to pick a matching arg
// overload.
QString lossText(uint64_t lostBytes, uint32_t xruns, bool overran) {
    QString text;
    if (lostBytes > 0)
        text += Words::tr("Utracone bajty: %1 (dane przychodziły szybciej, niż były odbierane) !\r\n\r\n")
                    .arg(static_cast<qulonglong>(lostBytes));
    if (overran)
        text += Words::tr("Utracone bajty: nieznana liczba (przepełnił się bufor wejściowy sekwencera ALSA) !\r\n\r\n");
    if (xruns > 0)
        text += Words::tr("Przerwy w pracy serwera JACK (xrun): %1, bajty mogły zostać utracone !\r\n\r\n").arg(xruns);
    return text;
}

// Every problem is an error box except RecordingFull, which is only information. A value outside
// the enumerators reaches the final return and gets an error box with no text.
BoxText problemBox(Problem p) {
    const auto error = [](const QString& text) { return BoxText{text, MB_OK | MB_ICONERROR}; };
    switch (p) {
        case Problem::NoInputChosen: return error(Words::tr("Nie wybrano portu MIDI IN (Opcje > Ustawienia...) !"));
        case Problem::InputBusy: return error(Words::tr("Port MIDI IN zajęty !"));
        case Problem::InputNotOpened: return error(Words::tr("Nie można otworzyć portu MIDI IN !"));
        case Problem::InputLost: return error(Words::tr("Port MIDI IN został odłączony, nagrywanie zatrzymano !"));
        case Problem::RecordingFull:
            return {Words::tr("Nagranie osiągnęło %1 bajtów, dalsze dane są pomijane !").arg(kMaxRecording),
                    MB_OK | MB_ICONINFORMATION};
        case Problem::NoOutputChosen: return error(Words::tr("Nie wybrano portu MIDI OUT (Opcje > Ustawienia...) !"));
        case Problem::OutputBusy: return error(Words::tr("Port MIDI OUT zajęty przez inną aplikację !"));
        case Problem::OutputNotOpened: return error(Words::tr("Nie można otworzyć portu MIDI OUT !"));
        case Problem::OutputRefused: return error(Words::tr("Nie można wysłać danych do portu MIDI OUT !"));
        case Problem::CannotSave: return error(Words::tr("Nie można zapisać pliku !"));
        case Problem::CannotLoad: return error(Words::tr("Nie można wczytać pliku !"));
        case Problem::BrokenMidiFile: return error(Words::tr("Nie można odczytać pliku MIDI !"));
    }
    return error(QString());
}

// A cut MIDI file reports the messages and bytes actually loaded. A cut raw file reports the
// kMaxRecording limit instead.
QString loadCutText(const Loaded& l) {
    if (!l.cut) return {};
    if (l.midiFile)
        return Words::tr("Plik MIDI obcięty: wczytano pierwsze %1 komunikatów System Exclusive (%2 bajtów) !")
            .arg(l.messages)
            .arg(l.length);
    return Words::tr("Plik obcięty: wczytano pierwsze %1 bajtów !").arg(kMaxRecording);
}

QString replaceQuestion(const QString& fileName) {
    return Words::tr("Plik %1 już istnieje. Czy chcesz go zastąpić ?").arg(fileName);
}

QString unsavedCloseQuestion() {
    return Words::tr("Nagranie nie zostało zapisane. Czy chcesz zamknąć program ?");
}

QString unsavedRequestQuestion() {
    return Words::tr("Nagranie nie zostało zapisane. Czy chcesz je zastąpić odpowiedzią ?");
}

QString noAnswerText() { return Words::tr(" Brak odpowiedzi."); }

QString portTipText(bool input, const std::string& name) {
    const QString port = input ? QStringLiteral("MIDI IN: ") : QStringLiteral("MIDI OUT: ");
    return port + (name.empty() ? Words::tr("nie wybrano portu") : QString::fromStdString(name));
}

QString loadedNameText(const QString& fileName) { return Words::tr("Wczytany plik: %1").arg(fileName); }

QString sendDetailText(int32_t message, int32_t messages, int32_t remainingMs) {
    QStringList parts;
    if (messages > 0) parts << Words::tr("Komunikat %1 z %2").arg(message).arg(messages);
    if (remainingMs >= 0) {
        // Rounds up to whole seconds and shows them as minutes:seconds. For example, 61 001 ms
        // gives 62 s, shown as "1:02", and 0 ms gives "0:00". A negative time or zero messages
        // leaves its part out.
        const int32_t s = (remainingMs + 999) / 1000;
        parts << Words::tr("pozostało około %1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
    }
    return parts.join(", ");
}

QString saveFilterText() {
    // Each entry goes at its constant minus one, so its place in the joined filter, counted from
    // 1, matches kSaveSysEx, kSaveMidiFile and kSaveAnyFile. Each entry is already a
    // "description|pattern" pair.
    std::array<QString, kSaveAnyFile> entries{};
    entries[kSaveSysEx - 1] = Words::tr("System Exclusive (*.syx)|*.syx");
    entries[kSaveMidiFile - 1] = Words::tr("Midi File (*.mid)|*.mid");
    entries[kSaveAnyFile - 1] = Words::tr("Wszystkie pliki (*.*)|*.*");
    QStringList joined;
    for (const QString& e : entries) joined << e;
    return joined.join('|');
}

std::string framingText(FramingResult r) {
    std::string text;
    if (r.error1) text += Words::tr("Błąd #1\r\nWykryto niespójność komunikatów F0-?" "? , F0-F7 !\r\n\r\n").toStdString();
    if (r.error2) text += Words::tr("Błąd #2\r\nWykryto niespójność komunikatów F0-F7 , ?" "?-F7 !\r\n\r\n").toStdString();
    if (r.error3) text += Words::tr("Błąd #3\r\nWykryto niezakończony komunikat F0-?" "? !\r\n\r\n").toStdString();
    return text;
}

BoxText verdictBox(const Verdict& v) {
    if (v.verified()) {
        QString text = Words::tr("Zrzut sprawdzony: wszystkie pobrania (%1) zgodne, bajtów: %2").arg(v.takes).arg(v.bytes);
        if (v.sums.checked > 0) text += Words::tr(", poprawne sumy kontrolne: %1").arg(v.sums.checked);
        return {text + ".", MB_OK | MB_ICONINFORMATION};
    }
    QString text = Words::tr("Zrzut NIE jest sprawdzony !");
    if (v.made < v.takes) text += Words::tr("\nWykonano %1 z %2 pobrań.").arg(v.made).arg(v.takes);
    if (v.bytes == 0) text += Words::tr("\nNic nie nagrano.");
    if (v.differing > 0) {
        // A negative byte value is shown as a word instead of two hex digits.
        const auto byte = [](int b) { return b < 0 ? Words::tr("brak") : printfText("%02X", b); };
        text += Words::tr("\nPobranie %1 różni się od pierwszego na bajcie %2: %3 / %4.")
                    .arg(v.differing)
                    .arg(v.difference.offset)
                    .arg(byte(v.difference.first), byte(v.difference.other));
    }
    // Only the first faulty checksum is described, together with the count of faulty and checked
    // sums.
    if (!v.sums.ok())
        text += Words::tr("\nBłędne sumy kontrolne: %1 z %2; pierwsza w komunikacie %3 (bajt %4): jest %5, "
                          "powinna być %6.")
                    .arg(v.sums.faulty)
                    .arg(v.sums.checked)
                    .arg(v.sums.message)
                    .arg(v.sums.offset)
                    .arg(printfText("%02X", v.sums.got), printfText("%02X", v.sums.expected));
    return {text, MB_OK | MB_ICONERROR};
}
