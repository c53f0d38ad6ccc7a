#pragma once

#include <QString>

#include <optional>

namespace ledger::tool {

// True when standard input is a terminal that can be asked for a password.
bool stdinIsTerminal();
// Reads one line from standard input, without its line end; with `hidden` on a terminal the
// typed text is not shown. Nothing at the end of input.
std::optional<QString> readLine(bool hidden);

} // namespace ledger::tool
