// Raw files and the MIDI file export. Not built yet.
#include "ui/Unit1.h"

void TForm1::saveRecording() {}
void TForm1::loadPlayFile() {}
void TForm1::exportMidiFile() {}
