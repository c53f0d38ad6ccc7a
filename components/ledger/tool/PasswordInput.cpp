#include "PasswordInput.h"

#include "PasswordHash.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <iterator>
#include <string>

namespace ledger::tool {
namespace {

// The terminal's settings while echo is off, put back by a signal that ends the tool at the
// prompt (Ctrl+C, Ctrl+\, a closed terminal, kill), so that the shell does not stay blind.
termios savedTerminal{};
constexpr int endingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
struct sigaction previousActions[std::size(endingSignals)];

extern "C" void restoreTerminalAndEnd(int signal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    // Ends the way the signal would have ended the tool, so that the shell sees it.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
}

void restoreTerminalOnSignals() {
    struct sigaction action {};
    action.sa_handler = restoreTerminalAndEnd;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(endingSignals); ++i)
        sigaction(endingSignals[i], &action, &previousActions[i]);
}

void keepPreviousSignalActions() {
    for (std::size_t i = 0; i < std::size(endingSignals); ++i)
        sigaction(endingSignals[i], &previousActions[i], nullptr);
}

} // namespace

bool stdinIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

std::optional<QString> readLine(bool hidden) {
    termios saved{};
    const bool masking = hidden && stdinIsTerminal() && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (masking) {
        savedTerminal = saved;
        restoreTerminalOnSignals();
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (masking) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        keepPreviousSignalActions();
    }
    if (!got) {
        PasswordHash::wipe(line);
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    QString text = QString::fromUtf8(line.data(), qsizetype(line.size()));
    PasswordHash::wipe(line);
    return text;
}

} // namespace ledger::tool
