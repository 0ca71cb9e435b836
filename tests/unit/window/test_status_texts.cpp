// The window's words: numbers as printf writes them (an exact tie goes to the
// even digit, '.' as the decimal point under a locale that writes ','), and the
// framing report.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/Texts.h"

namespace {

TEST(StatusTexts, NumbersAsPrintfWritesThem) {
    struct Case {
        QString text;
        const char* expected;
    };
    const Case cases[] = {
        // progress: 31.25, 18.75, 6.25 and 43.75 are exact ties
        {sendingProgressText(130, 416), " Wysyłanie 31.2% (130 bajtów)"},
        {sendingProgressText(3, 16), " Wysyłanie 18.8% (3 bajtów)"},
        {sendingProgressText(1, 16), " Wysyłanie 6.2% (1 bajtów)"},
        {sendingProgressText(7, 16), " Wysyłanie 43.8% (7 bajtów)"},
        {sendingProgressText(1, 3), " Wysyłanie 33.3% (1 bajtów)"},
        {sendingProgressText(128, 1000), " Wysyłanie 12.8% (128 bajtów)"},
        {sendingProgressText(999999, 1000000), " Wysyłanie 100.0% (999999 bajtów)"},
        {sendingProgressText(1000000, 1000000), " Wysyłanie 100.0% (1000000 bajtów)"},
        // rates: halves of a byte, ties of a tenth of a KB, large values
        {rateText(0.5), "0 bajtów/sek. (0.0 KB/s)"},
        {rateText(2.5), "2 bajtów/sek. (0.0 KB/s)"},
        {rateText(3.5), "4 bajtów/sek. (0.0 KB/s)"},
        {rateText(256.5), "256 bajtów/sek. (0.3 KB/s)"},
        {rateText(256), "256 bajtów/sek. (0.2 KB/s)"},
        {rateText(1280), "1280 bajtów/sek. (1.2 KB/s)"},
        {rateText(1536), "1536 bajtów/sek. (1.5 KB/s)"},
        {rateText(2816), "2816 bajtów/sek. (2.8 KB/s)"},
        {rateText(3125), "3125 bajtów/sek. (3.1 KB/s)"},
        {rateText(1e9), "1000000000 bajtów/sek. (976562.5 KB/s)"},
        {rateText(1e20), "100000000000000000000 bajtów/sek. (97656250000000000.0 KB/s)"},
        // counts
        {recordedCountText(0), " Zarejestrowano: 0 bajtów."},
        {recordedCountText(1000000), " Zarejestrowano: 1000000 bajtów."},
        {recordedCountText(2147483647), " Zarejestrowano: 2147483647 bajtów."},
        {loadedFileText(0), " Wczytany plik 0 bajtów."},
        {loadedFileText(1000000), " Wczytany plik 1000000 bajtów."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text.toStdString(), c.expected);
}

// Qt sets the user's locale for the C library at start-up; a Polish one writes
// "1,5". The texts keep the dot.
TEST(StatusTexts, DotUnderACommaLocale) {
    QTemporaryDir dir;
    ASSERT_EQ(QProcess::execute("localedef", {"-i", "pl_PL", "-f", "UTF-8", dir.filePath("pl_PL.UTF-8")}), 0);
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    setenv("LOCPATH", dir.path().toLocal8Bit().constData(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "pl_PL.UTF-8"), nullptr);
    char plain[16];
    std::snprintf(plain, sizeof plain, "%.1f", 1.5);
    EXPECT_STREQ(plain, "1,5");

    EXPECT_EQ(rateText(1536).toStdString(), "1536 bajtów/sek. (1.5 KB/s)");
    EXPECT_EQ(sendingProgressText(130, 416).toStdString(), " Wysyłanie 31.2% (130 bajtów)");

    std::setlocale(LC_ALL, previous.c_str());
    unsetenv("LOCPATH");
}

TEST(StatusTexts, FramingReportNamesEachFaultOnceInItsOrder) {
    const std::string e1 = "Błąd #1\r\nWykryto niespójność komunikatów F0-?" "? , F0-F7 !\r\n\r\n";
    const std::string e2 = "Błąd #2\r\nWykryto niespójność komunikatów F0-F7 , ?" "?-F7 !\r\n\r\n";
    const std::string e3 = "Błąd #3\r\nWykryto niezakończony komunikat F0-?" "? !\r\n\r\n";
    EXPECT_EQ(framingText({false, false, false}), "");
    EXPECT_EQ(framingText({true, false, false}), e1);
    EXPECT_EQ(framingText({false, true, false}), e2);
    EXPECT_EQ(framingText({false, false, true}), e3);
    EXPECT_EQ(framingText({true, true, false}), e1 + e2);
    EXPECT_EQ(framingText({true, true, true}), e1 + e2 + e3);
}

}  // namespace
