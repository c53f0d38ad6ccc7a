#include "RsxmlCommands.h"

#include "ado/Recordset.h"
#include "ado/ValueText.h"
#include "com/ComError.h"

#include <QByteArray>

namespace rsxml {

namespace {

constexpr char usage[] = "uso: rsxml info ARCHIVO\n"
                         "       rsxml csv ARCHIVO\n"
                         "       rsxml resave ENTRADA SALIDA\n";

void write(std::FILE* f, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), f);
}

std::shared_ptr<ado::Recordset> openFile(const QString& path) {
    auto rs = ado::Recordset::create();
    rs->Open(path, QStringLiteral("Provider=MSPersist;"), -1, -1, 256);
    return rs;
}

// Field names with backslash, TAB, CR and LF spelled as escapes, so each field is one line.
QByteArray escapedName(const QString& name) {
    QByteArray out;
    for (const char c : name.toUtf8()) {
        switch (c) {
        case '\\':
            out.append("\\\\");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\n':
            out.append("\\n");
            break;
        default:
            out.append(c);
        }
    }
    return out;
}

// One CSV field (RFC 4180): quoted when it holds a comma, a quote, CR or LF, or is empty text.
void appendCsvField(QByteArray& line, const QByteArray& text, bool quoteEmpty) {
    const bool quote = (text.isEmpty() && quoteEmpty) || text.contains(',') || text.contains('"') ||
                       text.contains('\r') || text.contains('\n');
    if (!quote) {
        line.append(text);
        return;
    }
    line.append('"');
    for (const char c : text) {
        if (c == '"')
            line.append('"');
        line.append(c);
    }
    line.append('"');
}

void info(const ado::Recordset& rs, std::FILE* out) {
    QByteArray text;
    for (const ado::FieldInfo& f : rs.fieldInfos()) {
        text.append(escapedName(f.name));
        text.append('\t');
        text.append(ado::dataTypeName(f.type).toUtf8());
        text.append('\t');
        text.append(QByteArray::number(qint64(f.definedSize)));
        text.append('\n');
    }
    text.append("rows: " + QByteArray::number(rs.RecordCount()) + "\n");
    write(out, text);
}

void csv(const ado::Recordset& rs, std::FILE* out) {
    const std::vector<ado::FieldInfo>& fields = rs.fieldInfos();
    QByteArray line;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (f > 0)
            line.append(',');
        appendCsvField(line, fields[f].name.toUtf8(), true);
    }
    line.append("\r\n");
    write(out, line);
    QByteArray text;
    const int rows = rs.RecordCount();
    for (int r = 0; r < rows; ++r) {
        line.clear();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f > 0)
                line.append(',');
            const ado::FieldValue& v = rs.valueAt(r, int(f));
            if (v.isNull())
                continue;
            text.clear();
            ado::appendValueText(text, v, fields[f]);
            appendCsvField(line, text, true);
        }
        line.append("\r\n");
        write(out, line);
    }
}

} // namespace

int run(const QStringList& arguments, std::FILE* out, std::FILE* err) {
    const QString command = arguments.value(0);
    const bool known = (arguments.size() == 2 &&
                        (command == QLatin1String("info") || command == QLatin1String("csv"))) ||
                       (arguments.size() == 3 && command == QLatin1String("resave"));
    if (!known) {
        std::fputs(usage, err);
        return 2;
    }
    try {
        auto rs = openFile(arguments[1]);
        if (command == QLatin1String("info"))
            info(*rs, out);
        else if (command == QLatin1String("csv"))
            csv(*rs, out);
        else
            rs->Save(arguments[2], 1);
    } catch (const com::ComError& e) {
        write(err, "rsxml: " + e.description().toUtf8() + "\n");
        return 1;
    }
    std::fflush(out);
    return 0;
}

} // namespace rsxml
