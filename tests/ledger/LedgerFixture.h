#pragma once

#include "Database.h"
#include "Money.h"
#include "SessionComponent.h"
#include "Settings.h"
#include "ado/Recordset.h"

#include <QDateTime>
#include <QString>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

using Engine = ledger::DatabaseLocation::Engine;
Q_DECLARE_METATYPE(Engine)

namespace ledgertest {

// The engines that the ledger's test tables run against: every row of a table runs once on an
// SQLite file and once on a PostgreSQL database of the server that LEDGER_TEST_POSTGRES names
// (the maintenance database's URI; ./test.sh starts a throwaway server and sets it).
const std::vector<Engine>& engines();
const char* engineName(Engine engine);
// Adds a row named "engine/name" with the engine as its first value, for a table whose first
// column is "engine".
QTestData& row(Engine engine, const char* name);
// The row's name without its engine.
QString rowName();
// The column "engine" and one row per engine, for tests that need nothing else.
void engineRows();
// Why the engine cannot be used here, or nothing.
std::optional<QString> unavailable(Engine engine);

// Skips the row when its engine cannot be used, with the reason; under CI=true it fails instead,
// since there the server must run.
#define LEDGER_REQUIRE_ENGINE(engine)                                                              \
    do {                                                                                           \
        if (const auto why = ledgertest::unavailable(engine)) {                                    \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                               \
                QFAIL(qPrintable(*why));                                                           \
            QSKIP(qPrintable(*why));                                                               \
        }                                                                                          \
    } while (false)

// An empty database of its own on the test server, dropped again at the end.
class ScratchDatabase {
public:
    // Empty, or a copy of the named database.
    explicit ScratchDatabase(const QString& templateName = {});
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;
    QString uri; // postgresql:///name?host=...
    QString name;
    // Runs one statement on the maintenance database; false when it fails.
    static bool administer(const QString& sql, QString* error = nullptr);
};

inline const QString password = QStringLiteral("clave-de-prueba");
inline const QString company = QStringLiteral("Empresa Ejemplo");
inline const QString otherCompany = QStringLiteral("Otra Empresa");

constexpr ledger::Money pesos(std::int64_t whole) {
    return whole * ledger::unitsPerPeso;
}

// A ledger in a file of the given folder, with the cheapest password hashes and a clock that the
// test moves. Holds:
//   "Empresa Ejemplo": customers C0001 (FAC 0001-00000101 1000,00 open; FAC 0001-00000102
//   500,00 open; NDB 0001-00000003 80,00 open) and C0002 (FAC 0001-00000201 300,00 open);
//   "Otra Empresa": customer C0001 (FAC 0001-00000101 700,00 open);
//   users "Supervisor" (Empresa Ejemplo), "Cajero" (disabled, Empresa Ejemplo), all with the
//   password above.
class LedgerFixture {
public:
    explicit LedgerFixture(const QString& folder, Engine engine = Engine::SQLite);

    Engine engine;
    std::unique_ptr<ScratchDatabase> scratch; // PostgreSQL's database; outlives the connections
    ledger::Settings settings;
    QDateTime now = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    std::unique_ptr<ledger::Database> db; // the test's own connection, for checks

    // Adds an invoice to a company's customer; for tests that need more of them.
    void addInvoice(const QString& companyName, const QString& customer, const QString& number,
                    ledger::Money amount);
    std::shared_ptr<ledger::SessionComponent>
    logOn(const QString& user = QStringLiteral("Supervisor"));

    ledger::Money openAmount(const QString& kind, const QString& number,
                             const QString& companyName = company);
    qint64 scalar(const QString& sql, const QVariantList& values = {});
    // Makes every write of receipt funds with this account fail inside the database, as a full
    // disk would, until allowAllFunds().
    void refuseFundsAccount(const QString& account);
    void allowAllFunds();
};

// The four input record sets of a batch, built row by row.
struct Batch {
    std::shared_ptr<ado::Recordset> header, lines, funds, fundsLines;
    Batch();

    void receipt(qint64 id, const QString& customer, ledger::Money amount);
    void line(qint64 id, int lineNo, const QString& kind, const QString& number,
              ledger::Money amount);
    void fundsHeader(qint64 id, const QString& account, ledger::Money amount);
    void fundsLine(qint64 id, int lineNo, const QString& kind, ledger::Money amount);
    void cheque(qint64 id, int lineNo, ledger::Money amount);
    // A receipt of `amount` paying one invoice of C0001 in cash.
    void simple(qint64 id, const QString& number = QStringLiteral("0001-00000101"),
                ledger::Money amount = pesos(100));

    static void set(ado::Recordset& rs, const char* field, const ado::FieldValue& value);
};

// The rows of a result record set as "IdRecibo|NroRecibo|Estado|Mensaje".
QStringList resultRows(const std::shared_ptr<ado::Recordset>& result);

} // namespace ledgertest
