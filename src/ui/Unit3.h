#pragma once
// The advanced settings dialog "Ustawienia zaawansowane": the pause after F7.
#include <QDialog>

class TForm3 : public QDialog {
public:
    explicit TForm3(QWidget* owner);
};

extern TForm3* Form3;
