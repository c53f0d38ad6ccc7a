#pragma once

#include <QStringList>

#include <cstdio>

namespace rsxml {

// Runs one command line (without the program name), writing to `out` and `err`. Returns the
// exit code: 0 on success, 1 when the command failed, 2 on wrong usage.
int run(const QStringList& arguments, std::FILE* out, std::FILE* err);

} // namespace rsxml
