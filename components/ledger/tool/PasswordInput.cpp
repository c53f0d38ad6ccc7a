#include "PasswordInput.h"

#include "PasswordHash.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

namespace ledger::tool {

bool stdinIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

std::optional<QString> readLine(bool hidden) {
    termios saved{};
    const bool masking = hidden && stdinIsTerminal() && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (masking) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (masking)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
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
