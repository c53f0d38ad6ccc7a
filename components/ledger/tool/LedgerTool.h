#pragma once

#include "CommandLine.h"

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
// by a command that fails. `check` exits with incompleteLedger when the file is missing or is not
// a complete ledger, so that a script can tell that from other failures.
class LedgerTool {
public:
    static constexpr int incompleteLedger = 3;

    LedgerTool(QTextStream& out, QTextStream& err);

    // Runs one command line (without the program name); returns the exit code.
    int run(const QStringList& args);

private:
    // One member per command; each is registered with its words and options in the constructor.
    int init(const cli::Invocation& call);
    int companyAdd(const cli::Invocation& call);
    int userAdd(const cli::Invocation& call);
    int userPasswd(const cli::Invocation& call);
    int userDisable(const cli::Invocation& call);
    int userEnable(const cli::Invocation& call);
    int customers(const cli::Invocation& call);
    int invoices(const cli::Invocation& call);
    int receipts(const cli::Invocation& call);
    int exports(const cli::Invocation& call);
    int check(const cli::Invocation& call);
    int copy(const cli::Invocation& call);
    int where(const cli::Invocation& call);

    int setUserActive(const QString& name, bool enable);
    static QString databasePath(const cli::Invocation& call);

    // The password that a command sets: generated, from standard input, or asked twice on the
    // terminal. Raises com::ComError when there is none or it is not acceptable.
    QString obtainPassword(const cli::Invocation& call, const QString& userName);
    void reportGenerated(const QString& userName);
    std::unique_ptr<Database> openLedger();

    QTextStream& out_;
    QTextStream& err_;
    cli::CommandLine commandLine_;
    QString databasePath_;
    std::optional<QString> generated_;
};

} // namespace ledger::tool
