#pragma once
// The dialog "Żądanie zrzutu": a request typed as hex or read from a file, and
// the rule that ends the recording of the answer.

#include <QDialog>
#include <array>

#include "recording/Request.h"
#include "ui/FileDialog.h"

class Engine;

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TImage;
class TShape;

class RequestDialog : public QDialog {
public:
    RequestDialog(Engine& engine, QWidget* owner);

    TShape* Shape1 = nullptr;
    QLabel* Panel7 = nullptr;
    QLineEdit* RequestEdit = nullptr;
    QPushButton* FileButton = nullptr;
    QLabel* FaultLabel = nullptr;  // why the request was refused
    TShape* Shape2 = nullptr;
    QLabel* Panel8 = nullptr;
    QRadioButton* IdleRadio = nullptr;
    QSpinBox* IdleSpin = nullptr;  // seconds
    QRadioButton* CountRadio = nullptr;
    QSpinBox* CountSpin = nullptr;  // bytes
    QCheckBox* VerifyCheck = nullptr;  // the request made several times, the answers compared
    QSpinBox* VerifySpin = nullptr;    // how many times
    QLabel* PortsLabel = nullptr;
    QPushButton* SendButton = nullptr;
    QPushButton* CancelButton = nullptr;
    TImage* Image1 = nullptr;
    FileDialog OpenDialog{FileDialog::Open};

    void FileButtonClick();
    // Accepts the dialog only with a request that reads as hex.
    void SendButtonClick();

    // The accepted request and rule.
    const uint8_t* request() const { return bytes_.data(); }
    int32_t requestLength() const { return length_; }
    StopRule rule() const;
    // How many times the request is made: 1, or the takes of a verified dump.
    int32_t takes() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    Engine& engine_;
    std::array<uint8_t, kRequestRoom> bytes_{};
    int32_t length_ = 0;
};

extern RequestDialog* requestDialog;

// Why a request is refused, as the dialog says it.
QString hexFaultText(const HexRead& r);
