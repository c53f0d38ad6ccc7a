#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <memory>
#include <optional>

namespace ledger {
class Database;
}

namespace ledger::tool {

// The `ledger` administration tool: creates the ledger and its users, and lists what it holds.
// Every failure is reported on `err` in Spanish with a non-zero exit code; nothing is written
// by a command that fails.
class LedgerTool {
public:
    LedgerTool(QTextStream& out, QTextStream& err)
        : out_(out)
        , err_(err) {}

    // Runs one command line (without the program name); returns the exit code.
    int run(QStringList args);

    static QString usage();

private:
    int init(const QStringList& args);
    int company(const QStringList& args);
    int user(const QStringList& args);
    int customers();
    int invoices(const QStringList& args);
    int receipts(const QStringList& args);
    int exports();
    int where();

    // The password that a command sets: generated, from standard input, or asked twice on the
    // terminal. Raises com::ComError when there is none or it is not acceptable.
    QString obtainPassword(const QStringList& args, const QString& userName);
    void reportGenerated(const QString& userName);
    std::unique_ptr<Database> openLedger();

    QTextStream& out_;
    QTextStream& err_;
    QString databasePath_;
    std::optional<QString> generated_;
};

} // namespace ledger::tool
