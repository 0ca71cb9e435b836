#pragma once
// Drives the real main window with virtual MIDI devices, a settable clock,
// recorded pauses and scripted message boxes.

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "midi/drivers/VirtualDriver.h"
#include "ui/Unit1.h"

class QDialog;

struct ShownBox {
    QString text;
    QString title;
    unsigned type;
    bool busyCursor;  // the hourglass was up while the box waited
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds Form1, Form2 and Form3 over the devices added so far.
    TForm1* makeWindow();
    void destroyWindow();
    midi::VirtualIn& addIn(const std::string& name);
    midi::VirtualOut& addOut(const std::string& name);
    // Handles every notification and event that is waiting.
    void settle();
    // Runs a command that shows a modal dialog and hands the dialog, once it
    // is up, to look, which closes it.
    static void withModal(const std::function<void()>& command, const std::function<void(QDialog*)>& look);
    // For tests over real drivers: the system clock and real pauses (still noted
    // in `sleeps`).
    void useRealTime();
    // Handles window events until `done` holds or `limit` passes.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
    // Position in the window's device table of the device named `name` (cut as
    // the table cuts it), or -1.
    int inputDevice(const std::string& name) const;
    int outputDevice(const std::string& name) const;

    TForm1* w = nullptr;
    DWORD now = 100000;              // what timeGetTime answers
    std::vector<DWORD> sleeps;       // pauses asked for, in order
    std::vector<ShownBox> boxes;     // message boxes shown, in order
    std::deque<int> answers;         // answers to give; IDOK/IDYES when empty

private:
    // Every test starts with no stored settings.
    std::unique_ptr<QTemporaryDir> configHome_;
    QByteArray previousConfigHome_;
};

std::vector<uint8_t> bytesOf(std::initializer_list<int> list);
