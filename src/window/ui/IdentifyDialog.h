#pragma once
// The dialog "Kto jest podłączony": the identity request sent to every MIDI OUT
// in turn, and each device that answered with its pair of ports.

#include <QDialog>
#include <QTimer>

#include "recording/Identify.h"

class Engine;

class QLabel;
class QListWidget;
class QPushButton;
class TShape;

class IdentifyDialog : public QDialog {
public:
    IdentifyDialog(Engine& engine, QWidget* owner);

    TShape* Shape1 = nullptr;
    QLabel* Panel7 = nullptr;
    QListWidget* DeviceList = nullptr;  // a device a line
    QLabel* StatusLabel = nullptr;
    QPushButton* SearchButton = nullptr;
    QPushButton* CloseButton = nullptr;

    // Starts the scan; the list fills once it is over.
    void SearchButtonClick();

protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    void showFound();

    Engine& engine_;
    QTimer watch_;
};

extern IdentifyDialog* identifyDialog;

// A device as the dialog lists it: who it is, then its ports, on two lines.
QString identityText(const IdentityReply& r, const QString& out, const QString& in);
