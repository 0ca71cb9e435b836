#include "ui/Texts.h"

#include <QStringList>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

#include "core/ProgramState.h"
#include "files/FileNames.h"
#include "ui/MessageBoxes.h"

namespace {

locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    return c;
}

}  // namespace

QString printfText(const char* format, ...) {
    // Status texts are short; the buffer is on the stack.
    std::array<char, 256> text{};
    const locale_t previous = uselocale(cLocale());
    va_list args;
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    uselocale(previous);
    return QString::fromUtf8(text.data());
}

QString sendingProgressText(int32_t sent, int32_t length) {
    return printfText(" Wysyłanie %.1f%% (%i bajtów)", sent * 100.0 / length, sent);
}

QString rateText(double bytesPerSecond) {
    return printfText("%.0f bajtów/sek. (%.1f KB/s)", bytesPerSecond, bytesPerSecond / 1024.0);
}

QString recordedCountText(int32_t count) { return printfText(" Zarejestrowano: %i bajtów.", count); }

QString loadedFileText(int32_t length) { return printfText(" Wczytany plik %i bajtów.", length); }

QString lossText(uint64_t lostBytes, uint32_t xruns, bool overran) {
    QString text;
    if (lostBytes > 0)
        text += printfText("Utracone bajty: %llu (dane przychodziły szybciej, niż były odbierane) !\r\n\r\n",
                           static_cast<unsigned long long>(lostBytes));
    if (overran)
        text += QString::fromUtf8(
            "Utracone bajty: nieznana liczba (przepełnił się bufor wejściowy sekwencera ALSA) !\r\n\r\n");
    if (xruns > 0)
        text += printfText("Przerwy w pracy serwera JACK (xrun): %u, bajty mogły zostać utracone !\r\n\r\n", xruns);
    return text;
}

BoxText problemBox(Problem p) {
    const auto error = [](const char* text) { return BoxText{QString::fromUtf8(text), MB_OK | MB_ICONERROR}; };
    switch (p) {
        case Problem::NoInputChosen: return error("Nie wybrano portu MIDI IN (Opcje > Ustawienia...) !");
        case Problem::InputBusy: return error("Port MIDI IN zajęty !");
        case Problem::InputNotOpened: return error("Nie można otworzyć portu MIDI IN !");
        case Problem::InputLost: return error("Port MIDI IN został odłączony, nagrywanie zatrzymano !");
        case Problem::RecordingFull:
            return {printfText("Nagranie osiągnęło %i bajtów, dalsze dane są pomijane !", kMaxRecording),
                    MB_OK | MB_ICONINFORMATION};
        case Problem::NoOutputChosen: return error("Nie wybrano portu MIDI OUT (Opcje > Ustawienia...) !");
        case Problem::OutputBusy: return error("Port MIDI OUT zajęty przez inną aplikację !");
        case Problem::OutputNotOpened: return error("Nie można otworzyć portu MIDI OUT !");
        case Problem::OutputRefused: return error("Nie można wysłać danych do portu MIDI OUT !");
        case Problem::CannotSave: return error("Nie można zapisać pliku !");
        case Problem::CannotLoad: return error("Nie można wczytać pliku !");
        case Problem::BrokenMidiFile: return error("Nie można odczytać pliku MIDI !");
    }
    return error("");
}

QString loadCutText(const Loaded& l) {
    if (!l.cut) return {};
    if (l.midiFile)
        return printfText("Plik MIDI obcięty: wczytano pierwsze %i komunikatów System Exclusive (%i bajtów) !",
                          l.messages, l.length);
    return printfText("Plik obcięty: wczytano pierwsze %i bajtów !", kMaxRecording);
}

QString replaceQuestion(const QString& fileName) {
    return QString::fromUtf8("Plik %1 już istnieje. Czy chcesz go zastąpić ?").arg(fileName);
}

QString saveFilterText() {
    std::array<const char*, kSaveAnyFile> entries{};
    entries[kSaveSysEx - 1] = "System Exclusive (*.syx)|*.syx";
    entries[kSaveMidiFile - 1] = "Midi File (*.mid)|*.mid";
    entries[kSaveAnyFile - 1] = "Wszystkie pliki (*.*)|*.*";
    QStringList joined;
    for (const char* e : entries) joined << QString::fromUtf8(e);
    return joined.join('|');
}

std::string framingText(FramingResult r) {
    std::string text;
    if (r.error1) text += "Błąd #1\r\nWykryto niespójność komunikatów F0-?" "? , F0-F7 !\r\n\r\n";
    if (r.error2) text += "Błąd #2\r\nWykryto niespójność komunikatów F0-F7 , ?" "?-F7 !\r\n\r\n";
    if (r.error3) text += "Błąd #3\r\nWykryto niezakończony komunikat F0-?" "? !\r\n\r\n";
    return text;
}

BoxText verdictBox(const Verdict& v) {
    if (v.verified()) {
        QString text = printfText("Zrzut sprawdzony: wszystkie pobrania (%i) zgodne, bajtów: %i", v.takes, v.bytes);
        if (v.sums.checked > 0) text += printfText(", poprawne sumy kontrolne: %i", v.sums.checked);
        return {text + ".", MB_OK | MB_ICONINFORMATION};
    }
    QString text = QString::fromUtf8("Zrzut NIE jest sprawdzony !");
    if (v.made < v.takes) text += printfText("\nWykonano %i z %i pobrań.", v.made, v.takes);
    if (v.bytes == 0) text += QString::fromUtf8("\nNic nie nagrano.");
    if (v.differing > 0) {
        const auto byte = [](int b) { return b < 0 ? QString::fromUtf8("brak") : printfText("%02X", b); };
        text += printfText("\nPobranie %i różni się od pierwszego na bajcie %i: ", v.differing, v.difference.offset) +
                byte(v.difference.first) + " / " + byte(v.difference.other) + ".";
    }
    if (!v.sums.ok())
        text += printfText("\nBłędne sumy kontrolne: %i z %i; pierwsza w komunikacie %i (bajt %i): jest %02X, "
                           "powinna być %02X.",
                           v.sums.faulty, v.sums.checked, v.sums.message, v.sums.offset, v.sums.got, v.sums.expected);
    return {text, MB_OK | MB_ICONERROR};
}
