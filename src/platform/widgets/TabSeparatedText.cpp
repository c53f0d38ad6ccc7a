#include "widgets/TabSeparatedText.h"

namespace widgets {

namespace {

bool isLineBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Steps over the line break at `i` (CR LF counts as one).
qsizetype skipLineBreak(const QString& text, qsizetype i) {
    if (text.at(i) == QLatin1Char('\r') && i + 1 < text.size() &&
        text.at(i + 1) == QLatin1Char('\n'))
        return i + 2;
    return i + 1;
}

// Reads the quoted field that opens at `i`; returns false, reading nothing, when its quote is
// never closed.
bool readQuoted(const QString& text, qsizetype& i, QString& field) {
    QString value;
    qsizetype j = i + 1;
    const qsizetype n = text.size();
    while (j < n) {
        const QChar c = text.at(j);
        if (c != QLatin1Char('"')) {
            value += c;
            ++j;
            continue;
        }
        if (j + 1 < n && text.at(j + 1) == QLatin1Char('"')) {
            value += c;
            j += 2;
            continue;
        }
        // The closing quote; anything up to the next separator is kept as it stands.
        ++j;
        while (j < n && text.at(j) != QLatin1Char('\t') && !isLineBreak(text.at(j)))
            value += text.at(j++);
        field = value;
        i = j;
        return true;
    }
    return false;
}

} // namespace

TextBlock parseTabSeparated(const QString& text) {
    TextBlock block;
    const qsizetype n = text.size();
    if (n == 0)
        return block;
    QStringList line;
    qsizetype i = 0;
    while (true) {
        QString field;
        if (i < n && text.at(i) == QLatin1Char('"') && readQuoted(text, i, field)) {
            // i stands on the separator after the field, or at the end.
        } else {
            const qsizetype start = i;
            while (i < n && text.at(i) != QLatin1Char('\t') && !isLineBreak(text.at(i)))
                ++i;
            field = text.mid(start, i - start);
        }
        line.append(field);
        if (i >= n) {
            block.append(line);
            break;
        }
        if (text.at(i) == QLatin1Char('\t')) {
            ++i;
            continue;
        }
        block.append(line);
        line.clear();
        i = skipLineBreak(text, i);
        // Spreadsheets end copied cells with a line break; it closes the last line.
        if (i >= n)
            break;
    }
    return block;
}

QString formatTabSeparated(const TextBlock& block) {
    QString out;
    for (const QStringList& line : block) {
        for (qsizetype f = 0; f < line.size(); ++f) {
            if (f > 0)
                out += QLatin1Char('\t');
            const QString& field = line.at(f);
            const bool quoted =
                field.contains(QLatin1Char('\t')) || field.contains(QLatin1Char('\n')) ||
                field.contains(QLatin1Char('\r')) || field.startsWith(QLatin1Char('"'));
            if (!quoted) {
                out += field;
                continue;
            }
            QString escaped = field;
            escaped.replace(QLatin1String("\""), QLatin1String("\"\""));
            out += QLatin1Char('"') + escaped + QLatin1Char('"');
        }
        out += QLatin1String("\r\n");
    }
    return out;
}

QString formatHtmlTable(const TextBlock& block) {
    QString out = QStringLiteral("<html><body><table>");
    for (const QStringList& line : block) {
        out += QLatin1String("<tr>");
        for (const QString& field : line) {
            QString cell = field.toHtmlEscaped();
            cell.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
            cell.replace(QLatin1Char('\n'), QLatin1String("<br>"));
            cell.replace(QLatin1Char('\r'), QLatin1String("<br>"));
            out += QLatin1String("<td>") + cell + QLatin1String("</td>");
        }
        out += QLatin1String("</tr>");
    }
    out += QLatin1String("</table></body></html>");
    return out;
}

} // namespace widgets
