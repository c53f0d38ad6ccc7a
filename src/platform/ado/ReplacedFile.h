#pragma once

#include <QString>

namespace ado {

// Holds the file that a save is about to replace open across the rename, and closes it
// afterwards on a thread of its own. The system frees a replaced file's storage at its last
// close, which for a large file takes a while (about 50 ms for 100 MB on the machines we
// measured); holding it open lets the rename, and so the save, return without waiting for that.
// Only a regular file of 1 MiB or more on a local file system is held; anything else is left
// alone.
class ReplacedFile {
public:
    explicit ReplacedFile(const QString& path);
    ~ReplacedFile(); // lets the file go
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

private:
    int fd_ = -1;
};

} // namespace ado
