#pragma once

#include "ado/Recordset.h"

#include <memory>

namespace recordset {

// Replaces the target's rows by copies of the source's rows, fields matched by name (letter case
// aside). The target keeps its own record set, fields and views; only its rows change.
//
// Checks the whole copy before touching the target: every source field must have a target field
// of its name and every value must convert to its target field's type. Raises RowCopyError when
// they do not, and com::ComError when either record set is none or closed; the target keeps its
// rows then. Afterwards the source's cursor is past its last row and the target's cursor on the
// last row added (past the end when none was added).
void CopyRows(const std::shared_ptr<ado::Recordset>& source,
              const std::shared_ptr<ado::Recordset>& target);

// CopyRows for a source that is not needed afterwards, such as a data file's record set opened
// for the copy: values that need no conversion go into the target as they are held, and the
// source is left closed. When the copy is refused both stay as they were, as with CopyRows.
void MoveRows(const std::shared_ptr<ado::Recordset>& source,
              const std::shared_ptr<ado::Recordset>& target);

} // namespace recordset
