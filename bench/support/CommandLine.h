#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

class QCoreApplication;

namespace bench {

// A count as the benches take it: digits, or digits followed by k (thousands) or M (millions),
// as in "100k" or "2M". None for anything else and for a count outside [minimum, maximum].
std::optional<qint64> parseCount(QString text, qint64 minimum = 1, qint64 maximum = 2'000'000'000);

// The command line of a bench. -h/--help prints the usage on standard output and ends the process
// with exit code 0; a wrong line (an unknown option, a missing value, an argument too many, a
// value that is not what the option takes) prints the reason and the usage on standard error and
// ends it with exit code 2, before anything is measured. Options take their value as
// --name=value or --name value.
class CommandLine {
public:
    explicit CommandLine(const QString& description);

    void addOption(const QCommandLineOption& option);
    // An optional positional argument; they are taken in the order they are added.
    void addArgument(const QString& name, const QString& description);

    // Parses the application's arguments; returns only when the bench is to run.
    void process(const QCoreApplication& application);

    bool isSet(const QCommandLineOption& option) const { return parser_.isSet(option); }
    QString value(const QCommandLineOption& option) const { return parser_.value(option); }
    QStringList values(const QCommandLineOption& option) const { return parser_.values(option); }
    // The positional argument at `position`, empty when not given.
    QString argument(int position) const;

    // The option's value, or the positional argument's, as a count in [minimum, maximum];
    // `fallback` when it is not given. Ends the process as a wrong line when it is no such count.
    qint64 count(const QCommandLineOption& option, qint64 fallback, qint64 minimum = 1,
                 qint64 maximum = 2'000'000'000) const;
    qint64 countArgument(int position, qint64 fallback, qint64 minimum = 1,
                         qint64 maximum = 2'000'000'000) const;

    // Ends the process as a wrong line: the reason, then the usage, on standard error.
    [[noreturn]] void usageError(const QString& reason) const;

private:
    qint64 checkedCount(const QString& what, const QString& text, qint64 minimum,
                        qint64 maximum) const;

    QCommandLineParser parser_;
    QStringList argumentNames_;
};

} // namespace bench
