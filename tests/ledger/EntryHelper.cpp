// Enters receipts one batch at a time from a process of its own:
//   ledger_entry_helper DATABASE COUNT [INVOICE...]
// It logs on, prints "ready", and waits for a line on its input before entering, so that several
// of them start entering at the same moment. Each batch is one receipt of 1,00 against an
// invoice FAC of C0001, the invoices named taken in turn (0001-00099999 when none is named);
// the number given is printed, one a line, or "-" and the reason of a rejection.
#include "LedgerFixture.h"
#include "ReceiptComponent.h"
#include "SessionComponent.h"
#include "com/ComError.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QThread>

#include <iostream>
#include <string>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3)
        return 2;
    QStringList invoices = args.mid(3);
    if (invoices.isEmpty())
        invoices << QStringLiteral("0001-00099999");
    QTextStream out(stdout);
    QTextStream err(stderr);
    ledger::Settings settings;
    settings.databasePath = args.at(1);
    const int count = args.at(2).toInt();
    try {
        auto session = std::make_shared<ledger::SessionComponent>(settings);
        QString message;
        if (session->LogOnUser(QStringLiteral("Supervisor"), ledgertest::password,
                               ledgertest::company, QStringLiteral("helper"),
                               message) != com::True) {
            err << message << '\n';
            return 1;
        }
        out << "ready\n" << Qt::flush;
        std::string go;
        std::getline(std::cin, go);
        ledger::ReceiptComponent component;
        for (int i = 0; i < count; ++i) {
            ledgertest::Batch batch;
            batch.simple(i + 1, invoices.at(i % invoices.size()), ledgertest::pesos(1));
            com::Variant result = com::Variant::nothing();
            component.IngresarRecibo(session, batch.header, batch.lines, batch.funds,
                                     batch.fundsLines, com::False, com::False, result);
            const auto rows = ado::toRecordset(result);
            const ado::FieldValue number = rows->valueAt(0, 1);
            if (number.isNull())
                out << '-' << rows->valueAt(0, 3).toText() << '\n';
            else
                out << number.toText() << '\n';
            // A moment between receipts, as between two operators' clicks, so that the other
            // process gets its turn at the write lock.
            QThread::msleep(2);
        }
    } catch (const com::ComError& error) {
        err << error.description() << '\n';
        return 1;
    }
    return 0;
}
