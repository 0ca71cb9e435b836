#pragma once
// Benchmarks run the real program offscreen, with a settings folder of their
// own so that nothing reads or writes the user's configuration.
#include <QApplication>
#include <QTemporaryDir>

struct BenchApp {
    QTemporaryDir config;
    QApplication app;
    BenchApp(int& argc, char** argv) : app((prepare(config), argc), argv) {}

private:
    static int prepare(const QTemporaryDir& dir) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        return 0;
    }
};
