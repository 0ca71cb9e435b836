// The packet sender. Not built yet.
#include "ui/Unit1.h"

void TForm1::startSending() {}
void TForm1::sendNextPacket() {}
void TForm1::onOutputDone() {}
void TForm1::stopSending() {}
void TForm1::Timer2Timer() {}
void TForm1::showPlayRate() {}
