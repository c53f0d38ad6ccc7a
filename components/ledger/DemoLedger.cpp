/*
 * Fills a ledger with a fixed set of sample data, written through Administration. The rows sit in
 * a static table of plain structs and are converted to Qt types as they are added. Each step uses
 * the id returned by the one before, from company to customer to invoice, and the user comes last.
 */
#include "DemoLedger.h"

#include "Administration.h"

namespace ledger {
namespace {

// Holds plain text as stored in the table below; issuedOn must be an ISO date, because any other
// form would parse to an invalid QDate.
struct DemoInvoice {
    const char* kind;
    const char* number;
    const char* issuedOn;
    Money amount;
    Money open;
};

struct DemoCustomer {
    const char* code;
    const char* name;
    std::vector<DemoInvoice> invoices;
};

// A cent counts as 100 units, so pesos(820, 50) is 820 * unitsPerPeso + 5000. The two parts agree
// only while unitsPerPeso is 10,000.
constexpr Money pesos(std::int64_t whole, std::int64_t cents = 0) {
    return whole * unitsPerPeso + cents * 100;
}

} // namespace

const QString DemoLedger::company = QStringLiteral("Empresa Ejemplo");
const QString DemoLedger::supervisor = QStringLiteral("Supervisor");

void DemoLedger::create(Database& database, const QString& supervisorPassword) {
    // Invoice 0001-00000110 is the one partly settled case, with 2100 open of 4200; the others are
    // open in full.
    static const std::vector<DemoCustomer> customers = {
        {"C0001",
         "Ferretería La Esquina",
         {{"FAC", "0001-00000101", "2026-11-02", pesos(1500), pesos(1500)},
          {"FAC", "0001-00000108", "2026-11-20", pesos(820, 50), pesos(820, 50)},
          {"NDB", "0001-00000003", "2026-11-25", pesos(45), pesos(45)}}},
        {"C0002",
         "Distribuidora Norte S.A.",
         {{"FAC", "0001-00000102", "2026-11-04", pesos(12350), pesos(12350)},
          {"FAC", "0001-00000110", "2026-11-28", pesos(4200), pesos(2100)}}},
        {"C0003",
         "Almacén Don Pedro",
         {{"FAC", "0001-00000103", "2026-11-09", pesos(980), pesos(980)}}},
        {"C0004",
         "Transportes del Sur S.R.L.",
         {{"FAC", "0001-00000104", "2026-11-12", pesos(7600), pesos(7600)},
          {"FAC", "0001-00000111", "2026-12-01", pesos(3150, 75), pesos(3150, 75)}}},
        {"C0005",
         "Librería Central",
         {{"FAC", "0001-00000105", "2026-11-16", pesos(560), pesos(560)}}},
    };

    Administration admin(database);
    const qint64 companyId = admin.addCompany(company);
    for (const DemoCustomer& customer : customers) {
        // Customer names carry accents and need UTF-8 decoding, while the invoice texts are ASCII.
        const qint64 customerId = admin.addCustomer(companyId, QString::fromUtf8(customer.code),
                                                    QString::fromUtf8(customer.name));
        for (const DemoInvoice& invoice : customer.invoices)
            admin.addInvoice(companyId, customerId, QString::fromLatin1(invoice.kind),
                             QString::fromLatin1(invoice.number),
                             QDate::fromString(QString::fromLatin1(invoice.issuedOn), Qt::ISODate),
                             invoice.amount, invoice.open);
    }
    admin.addUser(supervisor, supervisorPassword, {company});
}

} // namespace ledger
