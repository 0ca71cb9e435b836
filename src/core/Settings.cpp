// The settings store. Not built yet: every setting keeps its default.
#include "ui/Unit1.h"

void TForm1::loadSettings() {}

void TForm1::saveSettings() {}
