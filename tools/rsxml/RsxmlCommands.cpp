/*
 * Runs the rsxml commands, which each open a persisted ADO record set and then list its fields,
 * print it as CSV or save it again. run() registers them with a cli::CommandLine, and withFile
 * wraps each one so that opening the file and returning 0 are written once. Listings and CSV go as
 * bytes straight to the FILE, while help and errors go through text streams on the same handles,
 * so flush order decides the order of the output. A com::ComError from any command becomes exit
 * code 1 in run().
 */
#include "RsxmlCommands.h"

#include "ado/Recordset.h"
#include "ado/ValueText.h"
#include "com/ComError.h"

#include "CommandLine.h"

#include <QByteArray>
#include <QIODevice>
#include <QTextStream>

namespace rsxml {

namespace {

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
    // Scanning bytes is enough: in UTF-8 these four ASCII values never occur inside a multi-byte
    // character.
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
void appendCsvField(QByteArray& line, const QByteArray& text) {
    const bool quote = text.isEmpty() || text.contains(',') || text.contains('"') ||
                       text.contains('\r') || text.contains('\n');
    if (!quote) {
        line.append(text);
        return;
    }
    line.append('"');
    for (const char c : text) {
        // A quote inside the field is doubled, so a"b is written as "a""b".
        if (c == '"')
            line.append('"');
        line.append(c);
    }
    line.append('"');
}

void info(const ado::Recordset& rs, std::FILE* out) {
    QByteArray text;
    for (const ado::FieldInfo& f : rs.fieldInfos()) {
        // TAB separates the columns and LF ends the line, so an unescaped name could break the
        // layout.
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
        appendCsvField(line, fields[f].name.toUtf8());
    }
    line.append("\r\n");
    write(out, line);
    QByteArray text;
    const int rows = rs.RecordCount();
    for (int r = 0; r < rows; ++r) {
        line.clear();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            // The comma comes before the null check, so a null still keeps its column.
            if (f > 0)
                line.append(',');
            const ado::FieldValue v = rs.valueAt(r, int(f));
            // A null writes nothing, whereas empty text is written as "" by appendCsvField; a
            // null, an empty text and x give ,"",x.
            if (v.isNull())
                continue;
            text.clear();
            ado::appendValueText(text, v, fields[f]);
            appendCsvField(line, text);
        }
        line.append("\r\n");
        // Writing row by row keeps only one row's text in memory.
        write(out, line);
    }
}

} // namespace

int run(const QStringList& arguments, std::FILE* out, std::FILE* err) {
    QTextStream textOut(out, QIODevice::WriteOnly);
    QTextStream textErr(err, QIODevice::WriteOnly);
    // CommandLine keeps references to both streams, so they are declared first and destroyed after
    // it.
    cli::CommandLine commandLine(QStringLiteral("rsxml"), QStringLiteral(WORKBENCH_VERSION),
                                 textOut, textErr);
    // The record set's bytes go straight to `out`, after anything the text stream holds.
    const auto withFile = [&](auto action) {
        // The action is copied because the returned lambda is stored in the command and runs after
        // withFile has returned.
        return [&textOut, action](const cli::Invocation& call) {
            textOut.flush();
            // at(0) relies on the command line having checked that each named argument was given.
            auto rs = openFile(call.arguments.at(0));
            action(*rs, call);
            return 0;
        };
    };
    commandLine.addCommand(
        {{QStringLiteral("info")},
         {QStringLiteral("ARCHIVO")},
         {},
         QStringLiteral("los campos (nombre, tipo, tamaño) y la cantidad de filas"),
         {},
         withFile([out](const ado::Recordset& rs, const cli::Invocation&) { info(rs, out); })});
    commandLine.addCommand(
        {{QStringLiteral("csv")},
         {QStringLiteral("ARCHIVO")},
         {},
         QStringLiteral("las filas en CSV (RFC 4180), con los nombres de los campos"),
         {},
         withFile([out](const ado::Recordset& rs, const cli::Invocation&) { csv(rs, out); })});
    commandLine.addCommand({{QStringLiteral("resave")},
                            {QStringLiteral("ENTRADA"), QStringLiteral("SALIDA")},
                            {},
                            QStringLiteral("abre ENTRADA y la guarda en SALIDA"),
                            {},
                            withFile([](ado::Recordset& rs, const cli::Invocation& call) {
                                rs.Save(call.arguments.at(1), 1);
                            })});
    int code = 0;
    try {
        code = commandLine.run(arguments);
    } catch (const com::ComError& e) {
        code = commandLine.fail(e.description());
    }
    // The text streams must empty into their FILE before fflush can push those bytes on.
    textOut.flush();
    textErr.flush();
    std::fflush(out);
    return code;
}

} // namespace rsxml
