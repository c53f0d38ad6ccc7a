#pragma once

#include "ado/FieldValue.h"
#include "widgets/TabSeparatedText.h"

#include <QString>

#include <optional>
#include <vector>

namespace ado {
class Recordset;
}

namespace widgets {

// What a block pasted into a grid changes, every value already converted to its field's type.
struct PastePlan {
    int firstRow = 0;        // the grid row that the block's first data line goes to
    int lineCount = 0;       // data lines of the block (a header line not counted)
    std::vector<int> fields; // the record set's field for each column of the block
    // lineCount * fields.size() values, line by line; none where a line has no such field, which
    // leaves the cell as it was (null in an appended row).
    std::vector<std::optional<ado::FieldValue>> values;
    // Not empty when the block is refused: the message to show; nothing is to change then.
    QString refusal;

    int appendedRows(int rowCount) const {
        return firstRow + lineCount > rowCount ? firstRow + lineCount - rowCount : 0;
    }
};

// Plans pasting `block` at the cell (startRow, startColumn) of a grid over `recordset`: from
// there rightwards and downwards, lines beyond the last row appended. A first line whose fields
// all name fields of the record set (letter case aside), followed by other lines, is a header:
// its columns go to the fields that it names, whatever the start column. Each text is read as the
// operator types it; an empty text on a null cell keeps the null. A block wider than the columns
// from the start column, or any value that does not fit, refuses the whole block with one message
// that names the row, the field and the value.
PastePlan planPaste(const ado::Recordset& recordset, const TextBlock& block, int startRow,
                    int startColumn);

} // namespace widgets
