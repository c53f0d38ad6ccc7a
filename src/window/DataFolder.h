#pragma once

#include <QString>

namespace window {

// True when a new file can be created in `folder`. Found out by creating and removing one, so
// that a read-only mount or a folder that takes no files counts as not writable for every user,
// root included (root passes any permission check).
bool acceptsNewFiles(const QString& folder);

// The data folder of a program whose executable lies in `programFolder`, ending in "/": that
// folder itself when it takes new files (a portable copy), otherwise the user's data folder
// "$XDG_DATA_HOME/cobranzas/" (by default ~/.local/share/cobranzas/), created when missing.
// An installed program's folder under /usr is not writable.
QString chooseDataFolder(const QString& programFolder);

} // namespace window
