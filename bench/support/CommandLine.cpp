/*
 * Reads a bench's command line on top of QCommandLineParser and turns count texts into bounded
 * numbers. Options and arguments are declared first, then process() parses the line once, and the
 * accessors read that parsed state. The list of argument names follows the order of declaration;
 * it limits how many arguments are accepted and names them in error texts. A wrong line ends in
 * usageError(), which does not return, so callers need no error path.
 */
#include "CommandLine.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace bench {

std::optional<qint64> parseCount(QString text, qint64 minimum, qint64 maximum) {
    text = text.trimmed();
    qint64 factor = 1;
    // The k may be in either case but the M must be a capital: "2m" keeps its letter and fails the
    // digit test below.
    if (text.endsWith(QLatin1Char('k'), Qt::CaseInsensitive))
        factor = 1000;
    else if (text.endsWith(QLatin1Char('M')))
        factor = 1000000;
    if (factor != 1)
        text.chop(1);
    // Digits only: no sign, no spaces, no base prefix.
    if (text.isEmpty() || text.size() > 12)
        return std::nullopt;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    // Twelve digits times a million stay below 10^18, which qint64 holds, so the product cannot
    // overflow before the range check.
    const qint64 value = text.toLongLong() * factor;
    if (value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

namespace {

// Only -h/--help: Qt's own --help-all would list options of Qt that no bench takes.
const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                    QStringLiteral("Shows this help."));

} // namespace

CommandLine::CommandLine(const QString& description) {
    parser_.setApplicationDescription(description);
    parser_.addOption(helpOption);
}

void CommandLine::addOption(const QCommandLineOption& option) {
    parser_.addOption(option);
}

void CommandLine::addArgument(const QString& name, const QString& description) {
    // The brackets mark the argument as optional in the usage text.
    parser_.addPositionalArgument(name, description, QStringLiteral("[%1]").arg(name));
    argumentNames_.append(name);
}

void CommandLine::process(const QCoreApplication& application) {
    // Uses parse() and not the parser's own process(), which would exit with its own code on an
    // error.
    if (!parser_.parse(application.arguments()))
        usageError(parser_.errorText());
    // Tested before the surplus arguments, so a help request with too many of them still prints
    // the help.
    if (parser_.isSet(helpOption)) {
        std::fputs(qUtf8Printable(parser_.helpText()), stdout);
        std::exit(0);
    }
    const QStringList given = parser_.positionalArguments();
    if (given.size() > argumentNames_.size())
        usageError(QStringLiteral("Unexpected argument: %1").arg(given.at(argumentNames_.size())));
}

QString CommandLine::argument(int position) const {
    return parser_.positionalArguments().value(position);
}

qint64 CommandLine::count(const QCommandLineOption& option, qint64 fallback, qint64 minimum,
                          qint64 maximum) const {
    if (!parser_.isSet(option))
        return fallback;
    // Reports the last name of the option: one declared as n and rows appears as --rows.
    return checkedCount(QStringLiteral("--") + option.names().constLast(), parser_.value(option),
                        minimum, maximum);
}

qint64 CommandLine::countArgument(int position, qint64 fallback, qint64 minimum,
                                  qint64 maximum) const {
    const QStringList given = parser_.positionalArguments();
    if (position >= given.size())
        return fallback;
    return checkedCount(argumentNames_.value(position), given.at(position), minimum, maximum);
}

qint64 CommandLine::checkedCount(const QString& what, const QString& text, qint64 minimum,
                                 qint64 maximum) const {
    const std::optional<qint64> value = parseCount(text, minimum, maximum);
    if (!value)
        usageError(QStringLiteral("%1: not a count from %2 to %3: %4")
                       .arg(what)
                       .arg(minimum)
                       .arg(maximum)
                       .arg(text));
    return *value;
}

void CommandLine::usageError(const QString& reason) const {
    const QString tool = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    std::fprintf(stderr, "%s: %s\n\n%s", qUtf8Printable(tool), qUtf8Printable(reason),
                 qUtf8Printable(parser_.helpText()));
    std::exit(2);
}

} // namespace bench
