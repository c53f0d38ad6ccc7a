#include "LedgerFixture.h"

#include "Administration.h"
#include "Structures.h"

#include <QDir>
#include <QSqlQuery>
#include <QTest>

namespace ledgertest {

using ledger::Administration;

LedgerFixture::LedgerFixture(const QString& folder) {
    settings.databasePath = QDir(folder).filePath(QStringLiteral("ledger.sqlite"));
    settings.hashCost = ledger::HashCost::minimum();
    settings.clock = [this] { return now; };
    db = std::make_unique<ledger::Database>(settings, ledger::Database::OpenMode::CreateFile);

    ledger::WriteTransaction transaction(*db);
    db->createSchema();
    Administration admin(*db);
    const qint64 main = admin.addCompany(company);
    const qint64 other = admin.addCompany(otherCompany);
    const qint64 c1 = admin.addCustomer(main, QStringLiteral("C0001"), QStringLiteral("Uno"));
    const qint64 c2 = admin.addCustomer(main, QStringLiteral("C0002"), QStringLiteral("Dos"));
    const qint64 o1 = admin.addCustomer(other, QStringLiteral("C0001"), QStringLiteral("Ajeno"));
    const QDate day(2026, 11, 1);
    admin.addInvoice(main, c1, QStringLiteral("FAC"), QStringLiteral("0001-00000101"), day,
                     pesos(1000), pesos(1000));
    admin.addInvoice(main, c1, QStringLiteral("FAC"), QStringLiteral("0001-00000102"), day,
                     pesos(500), pesos(500));
    admin.addInvoice(main, c1, QStringLiteral("NDB"), QStringLiteral("0001-00000003"), day,
                     pesos(80), pesos(80));
    admin.addInvoice(main, c2, QStringLiteral("FAC"), QStringLiteral("0001-00000201"), day,
                     pesos(300), pesos(300));
    admin.addInvoice(other, o1, QStringLiteral("FAC"), QStringLiteral("0001-00000101"), day,
                     pesos(700), pesos(700));
    admin.addUser(QStringLiteral("Supervisor"), password, {company});
    admin.addUser(QStringLiteral("Cajero"), password, {company});
    admin.setActive(QStringLiteral("Cajero"), false);
    transaction.commit();
}

void LedgerFixture::addInvoice(const QString& companyName, const QString& customer,
                               const QString& number, ledger::Money amount) {
    ledger::WriteTransaction transaction(*db);
    Administration admin(*db);
    const qint64 companyId = *admin.companyId(companyName);
    admin.addInvoice(companyId, *admin.customerId(companyId, customer), QStringLiteral("FAC"),
                     number, QDate(2026, 11, 2), amount, amount);
    transaction.commit();
}

std::shared_ptr<ledger::SessionComponent> LedgerFixture::logOn(const QString& user) {
    auto session = std::make_shared<ledger::SessionComponent>(settings);
    QString message;
    const com::Boolean accepted =
        session->LogOnUser(user, password, company, QStringLiteral("Demo Kelmor"), message);
    if (accepted != com::True)
        qFatal("logon refused: %s", qPrintable(message));
    return session;
}

ledger::Money LedgerFixture::openAmount(const QString& kind, const QString& number,
                                        const QString& companyName) {
    return scalar(QStringLiteral("SELECT i.open_amount FROM invoices i JOIN companies c"
                                 " ON c.id = i.company_id WHERE c.name = ? AND i.kind = ?"
                                 " AND i.number = ?"),
                  {companyName, kind, number});
}

qint64 LedgerFixture::scalar(const QString& sql, const QVariantList& values) {
    QSqlQuery query(db->connection());
    query.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec() || !query.next())
        qFatal("query failed: %s", qPrintable(sql));
    return query.value(0).toLongLong();
}

Batch::Batch()
    : header(ledger::Structures::receiptHeader())
    , lines(ledger::Structures::receiptLines())
    , funds(ledger::Structures::fundsHeader())
    , fundsLines(ledger::Structures::fundsLines()) {}

void Batch::set(ado::Recordset& rs, const char* field, const ado::FieldValue& value) {
    rs.setValueAt(rs.RecordCount() - 1, rs.fieldIndex(QString::fromLatin1(field)), value);
}

void Batch::receipt(qint64 id, const QString& customer, ledger::Money amount) {
    header->AddNew();
    set(*header, "IdRecibo", std::int64_t(id));
    set(*header, "Fecha", ado::DateTime{2026, 12, 1, 0, 0, 0, 0});
    set(*header, "Cliente", customer);
    set(*header, "Importe", ado::Currency{amount});
}

void Batch::line(qint64 id, int lineNo, const QString& kind, const QString& number,
                 ledger::Money amount) {
    lines->AddNew();
    set(*lines, "IdRecibo", std::int64_t(id));
    set(*lines, "Renglon", lineNo);
    set(*lines, "TipoComprobante", kind);
    set(*lines, "NroComprobante", number);
    set(*lines, "Importe", ado::Currency{amount});
}

void Batch::fundsHeader(qint64 id, const QString& account, ledger::Money amount) {
    funds->AddNew();
    set(*funds, "IdRecibo", std::int64_t(id));
    set(*funds, "Cuenta", account);
    set(*funds, "Importe", ado::Currency{amount});
}

void Batch::fundsLine(qint64 id, int lineNo, const QString& kind, ledger::Money amount) {
    fundsLines->AddNew();
    set(*fundsLines, "IdRecibo", std::int64_t(id));
    set(*fundsLines, "Renglon", lineNo);
    set(*fundsLines, "TipoValor", kind);
    set(*fundsLines, "Importe", ado::Currency{amount});
}

void Batch::cheque(qint64 id, int lineNo, ledger::Money amount) {
    fundsLine(id, lineNo, QStringLiteral("CHQ"), amount);
    set(*fundsLines, "Banco", QStringLiteral("Banco Nación"));
    set(*fundsLines, "NroValor", QStringLiteral("00012345"));
    set(*fundsLines, "FechaValor", ado::DateTime{2026, 12, 15, 0, 0, 0, 0});
}

void Batch::simple(qint64 id, const QString& number, ledger::Money amount) {
    receipt(id, QStringLiteral("C0001"), amount);
    line(id, 1, QStringLiteral("FAC"), number, amount);
    fundsHeader(id, QStringLiteral("CAJA"), amount);
    fundsLine(id, 1, QStringLiteral("EFE"), amount);
}

QStringList resultRows(const std::shared_ptr<ado::Recordset>& result) {
    QStringList rows;
    for (int row = 0; row < result->RecordCount(); ++row) {
        QStringList cells;
        for (int field = 0; field < 4; ++field) {
            const ado::FieldValue& value = result->valueAt(row, field);
            if (value.isNull())
                cells << QStringLiteral("<null>");
            else if (value.kind() == ado::FieldValue::Kind::Integer)
                cells << QString::number(value.toInt64());
            else
                cells << value.toText();
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace ledgertest
