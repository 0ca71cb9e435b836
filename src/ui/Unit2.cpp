/*
 * Defines the global Form2, null at start, and a constructor that only sets the window title.
 */
#include "ui/Unit2.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* owner) : QDialog(owner) { setWindowTitle("Ustawienia"); }
