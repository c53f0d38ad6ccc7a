// bench_ledger [--invoices N]... [--receipts N] [--runs N]
//
// Enters one batch of receipts (3 lines and 2 funds lines each, one IngresarRecibo call) against
// ledgers of several sizes of open invoices, and prints the time of the batch and of one receipt.
// The receipts pay invoices spread over the whole ledger, so that a cost that grows with the
// ledger's size shows in the per-receipt figure. Beside it, the same batch written straight
// through SQLite's C API (each invoice looked up and updated, every row inserted) on the same
// ledger: what the batch costs at the least.
#include "Administration.h"
#include "Database.h"
#include "ReceiptComponent.h"
#include "SessionComponent.h"
#include "SqliteReference.h"
#include "Structures.h"
#include "com/ComError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <limits>

namespace {

constexpr int customers = 1000;
constexpr ledger::Money peso = ledger::unitsPerPeso;
const QString company = QStringLiteral("Empresa de Prueba");
const QString password = QStringLiteral("clave-de-medicion");

QString invoiceNumber(qint64 i) {
    return QStringLiteral("0001-%1").arg(i, 8, 10, QLatin1Char('0'));
}

qint64 cpuNanos() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QString customerCode(qint64 c) {
    return QStringLiteral("C%1").arg(c, 5, 10, QLatin1Char('0'));
}

// Invoices come in groups of three of one customer; group g belongs to customer g % customers.
void createLedger(const ledger::Settings& settings, qint64 invoices) {
    ledger::Database db(settings, ledger::Database::OpenMode::CreateFile);
    ledger::WriteTransaction transaction(db);
    db.createSchema();
    ledger::Administration admin(db);
    const qint64 companyId = admin.addCompany(company);
    std::vector<qint64> customerIds;
    for (int c = 0; c < customers; ++c)
        customerIds.push_back(
            admin.addCustomer(companyId, customerCode(c), QStringLiteral("Cliente")));
    const QDate day(2026, 11, 1);
    for (qint64 i = 0; i < invoices; ++i)
        admin.addInvoice(companyId, customerIds[std::size_t((i / 3) % customers)],
                         QStringLiteral("FAC"), invoiceNumber(i), day, 1000 * peso, 1000 * peso);
    admin.addUser(QStringLiteral("Medidor"), password, {company});
    transaction.commit();
}

struct Input {
    std::shared_ptr<ado::Recordset> header = ledger::Structures::receiptHeader();
    std::shared_ptr<ado::Recordset> lines = ledger::Structures::receiptLines();
    std::shared_ptr<ado::Recordset> funds = ledger::Structures::fundsHeader();
    std::shared_ptr<ado::Recordset> fundsLines = ledger::Structures::fundsLines();
};

void addRow(ado::Recordset& rs, std::initializer_list<ado::FieldValue> values) {
    rs.AddNew();
    const int row = rs.RecordCount() - 1;
    int field = 0;
    for (const ado::FieldValue& value : values)
        rs.setValueAt(row, field++, value);
}

Input makeInput(int receipts, qint64 invoices) {
    Input in;
    const qint64 groups = invoices / 3;
    const qint64 stride = std::max<qint64>(1, groups / receipts);
    const ado::DateTime date{2026, 12, 1, 0, 0, 0, 0};
    for (int r = 0; r < receipts; ++r) {
        const qint64 group = (r * stride) % groups;
        const std::int64_t id = r + 1;
        addRow(*in.header, {id, date, customerCode(group % customers), ado::Currency{300 * peso},
                            ado::FieldValue::null()});
        for (int l = 0; l < 3; ++l)
            addRow(*in.lines, {id, l + 1, QStringLiteral("FAC"), invoiceNumber(group * 3 + l),
                               ado::Currency{100 * peso}});
        addRow(*in.funds, {id, QStringLiteral("CAJA"), ado::Currency{300 * peso}});
        addRow(*in.fundsLines,
               {id, 1, QStringLiteral("EFE"), ado::FieldValue::null(), ado::FieldValue::null(),
                ado::FieldValue::null(), ado::Currency{120 * peso}});
        addRow(*in.fundsLines, {id, 2, QStringLiteral("CHQ"), QStringLiteral("Banco"),
                                QStringLiteral("12345678"), date, ado::Currency{180 * peso}});
    }
    return in;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QStringList args = QCoreApplication::arguments();
    std::vector<qint64> sizes;
    int receipts = 10000;
    int runs = 3;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--invoices"))
            sizes.push_back(args[i + 1].toLongLong());
        else if (args[i] == QLatin1String("--receipts"))
            receipts = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
    }
    if (runs < 1)
        runs = 1;
    if (sizes.empty())
        sizes = {30000, 100000, 1000000};

    out << "One batch of " << receipts
        << " receipts (3 lines and 2 funds lines each) in one IngresarRecibo call\n"
        << "best of " << runs << " batches; cpu = this process's processor time\n"
        << "open invoices   build ledger (s)   batch (s)   cpu (s)   per receipt (us)"
           "   SQLite C API (s)   batch / C API\n"
        << Qt::flush;
    try {
        for (qint64 invoices : sizes) {
            if (invoices < qint64(receipts) * 3) {
                out << invoices << ": too few invoices for " << receipts << " receipts\n";
                continue;
            }
            QTemporaryDir dir;
            ledger::Settings settings;
            settings.databasePath = QDir(dir.path()).filePath(QStringLiteral("bench.sqlite"));
            settings.hashCost = ledger::HashCost::minimum();
            QElapsedTimer timer;
            timer.start();
            createLedger(settings, invoices);
            const double buildSeconds = timer.nsecsElapsed() / 1e9;

            auto session = std::make_shared<ledger::SessionComponent>(settings);
            QString message;
            if (session->LogOnUser(QStringLiteral("Medidor"), password, company,
                                   QStringLiteral("bench"), message) != com::True)
                throw com::ComError(message);
            Input in = makeInput(receipts, invoices);

            // The best of a few batches, each paying the same invoices again: on a busy machine
            // the fastest run is the one least disturbed.
            qint64 bestWall = std::numeric_limits<qint64>::max();
            qint64 bestCpu = bestWall;
            for (int run = 0; run < runs; ++run) {
                ledger::ReceiptComponent component;
                com::Variant result = com::Variant::nothing();
                const qint64 cpuBefore = cpuNanos();
                timer.restart();
                const com::Variant entered =
                    component.IngresarRecibo(session, in.header, in.lines, in.funds, in.fundsLines,
                                             com::True, com::False, result);
                bestWall = std::min(bestWall, timer.nsecsElapsed());
                bestCpu = std::min(bestCpu, cpuNanos() - cpuBefore);
                if (entered.toInt64() != receipts)
                    throw com::ComError(QStringLiteral("only %1 receipts entered: %2")
                                            .arg(entered.toInt64())
                                            .arg(ado::toRecordset(result)->valueAt(0, 3).toText()));
            }
            double reference = std::numeric_limits<double>::infinity();
            for (int run = 0; run < runs; ++run)
                reference =
                    std::min(reference, bench::sqliteLookupAndUpdate(settings.databasePath,
                                                                     receipts, invoices, run));
            out << QString::asprintf("%13lld   %16.2f   %9.3f   %8.3f   %16.1f   %16.3f   %13.2f\n",
                                     invoices, buildSeconds, bestWall / 1e9, bestCpu / 1e9,
                                     bestWall / 1e3 / receipts, reference,
                                     bestWall / 1e9 / reference)
                << Qt::flush;
        }
    } catch (const com::ComError& error) {
        out << "failed: " << error.description() << '\n';
        return 1;
    }
    return 0;
}
