#pragma once
// The program without a window: list the ports, send a file, record one.
// Runs the window's own recorder, sender and export.

int runCommandLine(int argc, char** argv);
