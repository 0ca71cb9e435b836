#pragma once
// The settings dialog "Ustawienia": buffers, packets and ports.
#include <QDialog>

class TForm2 : public QDialog {
public:
    explicit TForm2(QWidget* owner);
};

extern TForm2* Form2;
