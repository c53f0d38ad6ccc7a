#pragma once

#include <QString>

namespace window {

// True when a new file can be created in `folder`. Found out by creating and removing one, so
// that a read-only mount or a folder that takes no files counts as not writable for every user,
// root included (root passes any permission check).
bool acceptsNewFiles(const QString& folder);

// The file that the install rules put beside the installed programs. Its presence marks an
// installed copy, whose folder is never a data folder, even for root, who can write there.
inline constexpr char installedCopyMarker[] = "installed-copy";

// The data folder of a program whose executable lies in `programFolder`, ending in "/": that
// folder itself when it takes new files (a portable copy), otherwise the user's data folder
// "$XDG_DATA_HOME/cobranzas/" (by default ~/.local/share/cobranzas/), created when missing.
// An installed program's folder under /usr is not writable, and is marked as installed.
QString chooseDataFolder(const QString& programFolder);

} // namespace window
