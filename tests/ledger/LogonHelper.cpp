// Tries one logon from a process of its own:
//   ledger_logon_helper DATABASE USER PASSWORD
// It opens the ledger, prints "ready", and waits for a line on its input before logging on, so
// that many of them try at the same moment. Prints "accepted" or the refusal's message.
#include "LedgerFixture.h"
#include "SessionComponent.h"

#include <QCoreApplication>
#include <QTextStream>

#include <iostream>
#include <string>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4)
        return 2;
    ledger::Settings settings;
    settings.databasePath = args.at(1);
    // The cost of the decoy hash, which should be that of the stored hashes.
    settings.hashCost =
        qEnvironmentVariable("LEDGER_HELPER_HASH_COST") == QLatin1String("interactive")
            ? ledger::HashCost::interactive()
            : ledger::HashCost::minimum();
    ledger::SessionComponent session(settings);
    QString message;
    // A first logon of another name opens the connection, so that only the attempt is timed.
    session.LogOnUser(QStringLiteral("-"), QString(), ledgertest::company, QString(), message);
    QTextStream out(stdout);
    out << "ready\n" << Qt::flush;
    std::string go;
    std::getline(std::cin, go);
    const bool accepted = session.LogOnUser(args.at(2), args.at(3), ledgertest::company,
                                            QStringLiteral("helper"), message) == com::True;
    out << (accepted ? QStringLiteral("accepted") : message) << '\n';
    return 0;
}
