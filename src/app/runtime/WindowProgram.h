#pragma once

#include <QString>

namespace veltrano {

// The window is a program of its own, veltrano-gui (package veltrano-gui), so that a server's veltrano links Qt
// Core only. Asked for the window, veltrano becomes veltrano-gui from its own folder: same process, same
// arguments, so `veltrano [--home DIR]` stays the way to open the window wherever both are installed.
namespace WindowProgram {

// Where the window's program would be: beside the running program.
QString pathBesideThisProgram();

// Replaces this process with the window's program, handing on argv (argv[0] becomes its path). Returns only
// when that did not happen: an empty text when the program is not there, otherwise why it could not start.
QString exec(char *argv[]);

} // namespace WindowProgram

} // namespace veltrano
