#pragma once

#include "com/ComError.h"

#include <QString>

namespace recordset {

// Raised by CopyRows when the source's rows cannot all go into the target: a source field that
// the target lacks, a value that does not fit its target field, too many fields. The target is
// untouched then. The description completes the sentence "... no coincide con la estructura: ",
// so that the load command can name the data file in front of it.
class RowCopyError : public com::ComError {
public:
    explicit RowCopyError(const QString& reason)
        : com::ComError(reason) {}
};

} // namespace recordset
