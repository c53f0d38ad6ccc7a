#pragma once

#include <memory>
#include <optional>

class QApplication;

namespace window {

// Answers -h/--help and --version on standard output before any display is needed. The exit
// code when one was asked, nothing when the workbench is to start.
std::optional<int> answerStartOptions(int argc, char** argv);

// Creates the application, tied to its menu entry and with the key as its windows' icon. When no
// display can be opened, says so in one line on standard error and ends the process with exit code
// 1, instead of Qt's abort with its platform plug-in listing; Qt's messages of a successful start
// are passed on as they came.
std::unique_ptr<QApplication> createApplicationOrExit(int& argc, char** argv);

} // namespace window
