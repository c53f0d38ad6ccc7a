#pragma once

#include "Database.h"
#include "Money.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

namespace ledger {

// Writes the ledger's master data: companies, users and their companies, customers and open
// invoices. Callers run these inside a WriteTransaction. Each refusal raises com::ComError with
// a Spanish description and writes nothing.
class Administration {
public:
    explicit Administration(Database& database)
        : db_(database) {}

    qint64 addCompany(const QString& name, const QString& pointOfSale = QStringLiteral("0001"));
    // Adds an active user who may use the named companies. The password is stored only as its
    // hash, made with the database's settings.
    qint64 addUser(const QString& name, const QString& password, const QStringList& companies);
    // Replaces the password and lifts a lock-out of the user's name.
    void setPassword(const QString& name, const QString& password);
    void setActive(const QString& name, bool active);
    void allowCompany(const QString& userName, const QString& companyName);
    qint64 addCustomer(qint64 companyId, const QString& code, const QString& name);
    qint64 addInvoice(qint64 companyId, qint64 customerId, const QString& kind,
                      const QString& number, const QDate& issuedOn, Money amount, Money openAmount);

    std::optional<qint64> companyId(const QString& name);
    std::optional<qint64> userId(const QString& name);
    std::optional<qint64> customerId(qint64 companyId, const QString& code);

private:
    qint64 requireUser(const QString& name);
    Database& db_;
};

} // namespace ledger
