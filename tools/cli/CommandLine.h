#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <vector>

namespace cli {

// What a command receives: the parsed options (the tool's own and the command's) and the
// positional arguments that follow the command's words.
struct Invocation {
    const QCommandLineParser& options;
    QStringList arguments;
};

// One command of a tool, named by one or more words ("customers", "user add").
struct Command {
    QStringList words;
    // The names of its positional arguments, in order ("NOMBRE"); each must be given.
    QStringList arguments;
    // Shown after the arguments in the listing, e.g. "[--open]".
    QString optionSynopsis;
    QString summary;
    QList<QCommandLineOption> options;
    std::function<int(const Invocation&)> run;
};

// Raised by a command when its command line is wrong in a way the parser cannot tell (two
// options that exclude each other, a required option missing). Ends the tool with exit code 2.
class UsageError {
public:
    explicit UsageError(QString reason)
        : reason_(std::move(reason)) {}
    const QString& reason() const { return reason_; }

private:
    QString reason_;
};

// The command-line conventions shared by the tools: -h/--help (also `help ORDEN`) prints the
// usage on standard output and exits 0, --version prints the version, --option=value and
// --option value both work, wrong usage exits 2 with the reason and the usage on standard
// error, and every error line starts with the tool's name.
class CommandLine {
public:
    CommandLine(QString tool, QString version, QTextStream& out, QTextStream& err);

    // Options valid before or after any command, e.g. --database.
    void addToolOption(const QCommandLineOption& option);
    void addCommand(Command command);
    // A paragraph printed at the end of the tool's help.
    void setEpilogue(const QString& text) { epilogue_ = text; }

    // Parses and runs one command line (without the program name); returns the exit code.
    // Exceptions other than UsageError pass to the caller, which reports them with fail().
    int run(const QStringList& arguments);

    // Writes the reason on the error stream, every line prefixed with the tool's name; returns 1.
    int fail(const QString& reason);

    QString help() const;
    QString help(const Command& command) const;
    const std::vector<Command>& commands() const { return commands_; }
    const QList<QCommandLineOption>& toolOptions() const { return toolOptions_; }

private:
    const Command* find(const QStringList& words, qsizetype* matched) const;
    int usageError(const QString& reason, const Command* command);
    void addStandardOptions(QCommandLineParser& parser) const;

    QString tool_;
    QString version_;
    QTextStream& out_;
    QTextStream& err_;
    QList<QCommandLineOption> toolOptions_;
    std::vector<Command> commands_;
    QString epilogue_;
};

} // namespace cli
