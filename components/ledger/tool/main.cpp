/*
 * Runs one command of the ledger tool and returns its result as the process's exit code.
 */
#include "LedgerTool.h"
#include "ParserMessages.h"
#include "process/CoreDumps.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[]) {
    process::disableCoreDumps();
    QCoreApplication app(argc, argv);
    // Declared after `app`, so it is destroyed while the application still exists.
    cli::ParserMessages spanish;
    QCoreApplication::installTranslator(&spanish);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const int code = ledger::tool::LedgerTool(out, err).run(args);
    out.flush();
    err.flush();
    return code;
}
