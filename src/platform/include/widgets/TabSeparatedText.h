#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace widgets {

// A block of cells as texts, line by line; lines may have different numbers of fields.
using TextBlock = QList<QStringList>;

// Reads tab-separated text as spreadsheets and the grids put it on the clipboard: fields split at
// tabs, lines at CR LF, LF or CR. A field that starts with a double quote is quoted: it runs to
// the next lone quote, may hold tabs and line breaks, and writes a quote as two; text after its
// closing quote is kept as it stands. A quote left open makes its field plain text up to the next
// tab or line break. One line break at the end closes the last line and adds no empty one. Empty
// text gives an empty block.
TextBlock parseTabSeparated(const QString& text);

// The block as tab-separated text, each line ended by CR LF as spreadsheets write it; a field with
// a tab, a line break or a leading quote is quoted, so that parseTabSeparated reads it back.
QString formatTabSeparated(const TextBlock& block);

// The block as an HTML table, for targets that take rich text; line breaks in a field become <br>.
QString formatHtmlTable(const TextBlock& block);

} // namespace widgets
