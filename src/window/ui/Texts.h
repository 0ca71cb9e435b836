#pragma once
// The window's words: every status text and message box the logic's events
// become, in one place. Numbers are written as C's printf writes them in the
// "C" locale: '.' as the decimal point whatever the user's locale, and an
// exact tie rounded to the even digit (31.25 with "%.1f" gives 31.2).

#include <QString>
#include <cstdint>
#include <string>

#include "core/Frontend.h"
#include "recording/Framing.h"
#include "recording/Verify.h"

QString printfText(const char* format, ...) __attribute__((format(printf, 1, 2)));

QString sendingProgressText(int32_t sent, int32_t length);
QString rateText(double bytesPerSecond);  // the same for both meters
QString recordedCountText(int32_t count);
QString loadedFileText(int32_t length);
// What a run that ended tells about bytes lost on the way; empty when none were.
QString lossText(uint64_t lostBytes, uint32_t xruns, bool overran = false);

// A message box: its text and its MessageBoxA style.
struct BoxText {
    QString text;
    unsigned type;
};
BoxText problemBox(Problem p);
// The box a load that left data out shows; its text is empty when nothing was cut.
QString loadCutText(const Loaded& l);
QString replaceQuestion(const QString& fileName);
// Asked before a recording no save has written is closed with the window or
// cleared for a request's answer.
QString unsavedCloseQuestion();
QString unsavedRequestQuestion();
// Panel 1 after a request that nothing answered.
QString noAnswerText();
// What the tooltips say of the chosen ports, the loaded file and a run under way.
QString portTipText(bool input, const std::string& name);
QString loadedNameText(const QString& fileName);
QString sendDetailText(int32_t message, int32_t messages, int32_t remainingMs);
// What a verified dump found: proven whole, or why not.
BoxText verdictBox(const Verdict& v);
// The save dialog's filter: its entries in the order of SaveFilter.
QString saveFilterText();
// The framing check's report, empty when the framing is sound.
std::string framingText(FramingResult r);
