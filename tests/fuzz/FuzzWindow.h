#pragma once
// A fuzz target that drives the real main window builds it once, offscreen,
// over virtual devices and a configuration folder of its own; the process
// ends without tearing it down.
#include <QApplication>
#include <QTemporaryDir>
#include <initializer_list>
#include <string>

#include "midi/PortLayer.h"
#include "midi/drivers/VirtualDriver.h"
#include "ui/Forms.h"
#include "ui/Unit1.h"

struct FuzzWindow {
    QTemporaryDir dir;
    QApplication* app = nullptr;
    TForm1* w = nullptr;
    explicit FuzzWindow(std::initializer_list<const char*> inputs) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        for (const char* in : inputs) midi::VirtualDriver::instance().addInput(in);
        midi::setDrivers({&midi::VirtualDriver::instance()});
        createForms();
        w = Form1;
    }
};
