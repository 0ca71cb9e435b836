#pragma once
// The settings dialog "Ustawienia": buffers, packets and ports.
#include <QDialog>
#include <QIcon>
#include <array>

class QLabel;
class QPushButton;
class QSlider;
class QTreeWidget;
class TImage;
class Engine;
class TShape;

class TForm2 : public QDialog {
public:
    TForm2(Engine& engine, QWidget* owner);

    TShape* Shape1 = nullptr;
    QLabel* Panel7 = nullptr;
    QLabel* Label1 = nullptr;
    QSlider* TrackBar1 = nullptr;  // numBuffers
    QLabel* Label13 = nullptr;
    QLabel* Label15 = nullptr;
    QSlider* TrackBar2 = nullptr;  // BufferSize
    TShape* Shape4 = nullptr;
    QLabel* Panel3 = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* Label29 = nullptr;
    QLabel* Label32 = nullptr;
    QSlider* TrackBar3 = nullptr;  // packetDelay
    QLabel* Label33 = nullptr;
    QLabel* Label40 = nullptr;
    QSlider* TrackBar4 = nullptr;  // packetSize
    TShape* Shape2 = nullptr;
    QLabel* Panel1 = nullptr;
    TShape* Shape3 = nullptr;
    QLabel* Panel2 = nullptr;
    QTreeWidget* ListView1 = nullptr;  // MIDI IN ports
    QTreeWidget* ListView2 = nullptr;  // MIDI OUT ports
    QPushButton* Button1 = nullptr;    // OK
    TImage* Image1 = nullptr;
    std::array<QIcon, 2> ImageList1;   // red MIDI IN socket, blue MIDI OUT socket

    void FormShow();
    void fillPortLists();
    void showBufferSettings();
    void showPacketSettings();
    void FormClose();
    void Button1Click();

    // Every way of closing ends here, so every way applies the values.
    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    Engine& engine_;
};

extern TForm2* Form2;
