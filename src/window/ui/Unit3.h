#pragma once
// The advanced settings dialog "Ustawienia zaawansowane": the pause after F7.
#include <QDialog>

class QLabel;
class QPushButton;
class QSlider;
class TImage;
class TShape;
class Engine;

class TForm3 : public QDialog {
public:
    TForm3(Engine& engine, QWidget* owner);

    TShape* Shape1 = nullptr;
    QLabel* Panel7 = nullptr;
    QSlider* TrackBar1 = nullptr;  // f7_delay, 10 ms per position
    QLabel* Label6 = nullptr;
    QPushButton* Button1 = nullptr;  // OK
    TImage* Image1 = nullptr;

    void FormShow();
    void FormClose();
    void Button1Click();

    // Every way of closing ends here, so every way applies the value.
    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    Engine& engine_;
};

extern TForm3* Form3;

// The text under the advanced dialog's track bar.
QString f7InformationText();
