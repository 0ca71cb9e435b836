/*
 * Defines the global Form3, null at start, and a constructor that only sets the window title.
 */
#include "ui/Unit3.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* owner) : QDialog(owner) { setWindowTitle("Ustawienia zaawansowane"); }
