/*
 * Turns an argument list into one call of a registered command, or into help, version or error
 * text, and yields the process exit code. Options and commands are registered first; run() then
 * parses twice, once to find the command and once with that command's own options. The handler
 * receives the parser and exactly as many positional arguments as the command declares. Help and
 * version go to the output stream with code 0, while usage errors go to the error stream with the
 * matching help and code 2.
 */
#include "CommandLine.h"

#include <algorithm>

namespace cli {
namespace {

const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                    QStringLiteral("muestra esta ayuda"));
const QCommandLineOption versionOption(QStringLiteral("version"),
                                       QStringLiteral("muestra la versión"));

// Qt reports option names without dashes; "h" becomes "-h" and "help" becomes "--help".
QString spelled(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// "  -h, --help            muestra esta ayuda", the descriptions aligned in one column.
QString optionTable(const QList<QCommandLineOption>& options) {
    // left[i] belongs to options[i]; the last loop relies on both lists having the same order and
    // length.
    QStringList left;
    for (const QCommandLineOption& option : options) {
        QStringList names;
        for (const QString& name : option.names())
            names.append(spelled(name));
        QString entry = names.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            entry += QLatin1Char(' ') + option.valueName();
        left.append(entry);
    }
    // The widest entry sets the column: with "-h, --help" (10) and "--version" (9), both are
    // padded to 12, and descriptions start after 14 characters, indent included.
    qsizetype width = 0;
    for (const QString& entry : left)
        width = std::max(width, entry.size());
    QString text;
    for (qsizetype i = 0; i < options.size(); ++i)
        text += QStringLiteral("  ") + left[i].leftJustified(width + 2) + options[i].description() +
                QLatin1Char('\n');
    return text;
}

// Unknown options get a message in the tool's language; other failures, such as a missing value,
// keep Qt's own text.
QString parseError(const QCommandLineParser& parser) {
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty())
        return parser.errorText();
    QStringList names;
    for (const QString& name : unknown)
        names.append(spelled(name));
    return (names.size() == 1 ? QStringLiteral("Opción desconocida: ")
                              : QStringLiteral("Opciones desconocidas: ")) +
           names.join(QStringLiteral(", "));
}

} // namespace

// The streams are not copied, so they must outlive this object.
CommandLine::CommandLine(QString tool, QString version, QTextStream& out, QTextStream& err)
    : tool_(std::move(tool))
    , version_(std::move(version))
    , out_(out)
    , err_(err) {}

void CommandLine::addToolOption(const QCommandLineOption& option) {
    toolOptions_.append(option);
}

void CommandLine::addCommand(Command command) {
    commands_.push_back(std::move(command));
}

// Both passes of run() share this set. A tool option that takes a value must consume the same
// words in each, or the command would be found at different places.
void CommandLine::addStandardOptions(QCommandLineParser& parser) const {
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    parser.addOptions(toolOptions_);
}

// The longest match wins: with "user" and "user add" registered, "user add ana" gives the second
// and sets matched to 2. Without a match the result is null and matched is 0.
const Command* CommandLine::find(const QStringList& words, qsizetype* matched) const {
    const Command* best = nullptr;
    *matched = 0;
    for (const Command& command : commands_) {
        // The length test also keeps std::equal from reading past the end of words. On equal
        // length the command registered first stays.
        const qsizetype n = command.words.size();
        if (n > words.size() || n <= *matched)
            continue;
        if (std::equal(command.words.begin(), command.words.end(), words.begin())) {
            best = &command;
            *matched = n;
        }
    }
    return best;
}

int CommandLine::run(const QStringList& arguments) {
    // The parser skips the first element as the program name, so the tool's name fills that place.
    const QStringList withProgram = QStringList{tool_} + arguments;

    // First pass: the tool's own options up to the first word, which names the command.
    QCommandLineParser head;
    // Everything after the first word stays unparsed; otherwise a command's own options would be
    // rejected here as unknown.
    head.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    addStandardOptions(head);
    if (!head.parse(withProgram))
        return usageError(parseError(head), nullptr);
    if (head.isSet(versionOption)) {
        out_ << tool_ << ' ' << version_ << '\n';
        return 0;
    }
    // May still contain options: "user add --force ana" gives four words, so a command's words
    // must stand together at the front.
    QStringList words = head.positionalArguments();
    const bool helpWord = !words.isEmpty() && words.first() == QLatin1String("help");
    if (helpWord)
        words.removeFirst();
    if (words.isEmpty()) {
        if (head.isSet(helpOption) || helpWord) {
            out_ << help();
            return 0;
        }
        return usageError(QStringLiteral("Falta la orden."), nullptr);
    }
    qsizetype matched = 0;
    const Command* command = find(words, &matched);
    if (!command) {
        // A known first word ("user") with an unknown second one names the group in the message.
        const bool group = std::any_of(commands_.begin(), commands_.end(), [&](const Command& c) {
            return c.words.size() > 1 && c.words.first() == words.first();
        });
        // If only "user add" exists, "user foo" is reported as "user foo", but "foo bar" just as
        // "foo".
        const QString named = group && words.size() > 1
                                  ? words.first() + QLatin1Char(' ') + words.at(1)
                                  : words.first();
        return usageError(QStringLiteral("Orden desconocida: %1").arg(named), nullptr);
    }
    // Answered before the second pass, so help needs no valid arguments. It also means a leading
    // "help" never reaches that pass, where it would shift the positions counted by matched.
    if (head.isSet(helpOption) || helpWord) {
        out_ << help(*command);
        return 0;
    }

    // Second pass: the whole line with the command's options, which may come anywhere.
    QCommandLineParser parser;
    addStandardOptions(parser);
    parser.addOptions(command->options);
    if (!parser.parse(withProgram))
        return usageError(parseError(parser), command);
    // Catches "user add --help", where the first pass took the option for a plain word.
    if (parser.isSet(helpOption)) {
        out_ << help(*command);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        out_ << tool_ << ' ' << version_ << '\n';
        return 0;
    }
    // Drops the command's own words, leaving its arguments.
    QStringList rest = parser.positionalArguments().mid(matched);
    // With one of two arguments given, index 1 names the first one missing.
    if (rest.size() < command->arguments.size())
        return usageError(QStringLiteral("Falta %1.").arg(command->arguments.at(rest.size())),
                          command);
    // Here the index is that of the first argument too many.
    if (rest.size() > command->arguments.size())
        return usageError(
            QStringLiteral("Argumento inesperado: %1").arg(rest.at(command->arguments.size())),
            command);
    try {
        // The handler's result is the exit code. It can throw UsageError for values it rejects,
        // which is reported like a parse error; other exceptions pass through.
        return command->run(Invocation{parser, rest});
    } catch (const UsageError& error) {
        return usageError(error.reason(), command);
    }
}

// Prefixes every line of a multi-line reason with the tool's name, and returns 1 so that a caller
// can return the result directly.
int CommandLine::fail(const QString& reason) {
    const QStringList lines = reason.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        err_ << tool_ << ": " << line << '\n';
    err_.flush();
    return 1;
}

// Replaces the 1 from fail() with 2, which tells wrong usage from a failed command. A null command
// selects the general help.
int CommandLine::usageError(const QString& reason, const Command* command) {
    fail(reason);
    err_ << '\n' << (command ? help(*command) : help());
    err_.flush();
    return 2;
}

QString CommandLine::help() const {
    QString text = QStringLiteral("Uso: %1 [OPCIONES] ORDEN [ARGUMENTOS]\n\nÓrdenes:\n").arg(tool_);
    for (const Command& command : commands_) {
        QString line = QStringLiteral("  ") + command.words.join(QLatin1Char(' '));
        for (const QString& argument : command.arguments)
            line += QLatin1Char(' ') + argument;
        if (!command.optionSynopsis.isEmpty())
            line += QLatin1Char(' ') + command.optionSynopsis;
        text += line + QLatin1Char('\n');
        // The summary is copied because replace() changes its string in place; each further line
        // gets the same eight-space indent.
        if (!command.summary.isEmpty())
            text +=
                QStringLiteral("        ") +
                QString(command.summary).replace(QLatin1Char('\n'), QStringLiteral("\n        ")) +
                QLatin1Char('\n');
    }
    text += QStringLiteral("\nOpciones:\n");
    text += optionTable(QList<QCommandLineOption>{helpOption, versionOption} + toolOptions_);
    text += QStringLiteral("\n«%1 ORDEN --help» muestra las opciones de cada orden.\n").arg(tool_);
    // Added as it stands, so a final newline must be part of the epilogue.
    if (!epilogue_.isEmpty())
        text += QLatin1Char('\n') + epilogue_;
    return text;
}

QString CommandLine::help(const Command& command) const {
    QString text = QStringLiteral("Uso: %1 %2").arg(tool_, command.words.join(QLatin1Char(' ')));
    for (const QString& argument : command.arguments)
        text += QLatin1Char(' ') + argument;
    if (!command.optionSynopsis.isEmpty())
        text += QLatin1Char(' ') + command.optionSynopsis;
    text += QLatin1Char('\n');
    if (!command.summary.isEmpty())
        text += QLatin1Char('\n') + command.summary + QLatin1Char('\n');
    text += QStringLiteral("\nOpciones:\n");
    // The command's own options come first. --version is accepted after a command too, but is
    // listed just in the general help.
    text += optionTable(command.options + QList<QCommandLineOption>{helpOption} + toolOptions_);
    return text;
}

} // namespace cli
