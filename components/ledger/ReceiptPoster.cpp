#include "ReceiptPoster.h"

#include "NameKey.h"
#include "OperatorText.h"
#include "com/ComError.h"

#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace ledger {
namespace {

constexpr qint64 lastReceiptNumber = 99999999;

QString dateText(const ado::DateTime& d) {
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", int(d.year), int(d.month), int(d.day),
                             int(d.hour), int(d.minute), int(d.second));
}

QString overflowAt(const QString& where) {
    return QStringLiteral("Los importes pasan de lo que un importe admite") + where +
           QLatin1Char('.');
}

bool isBlank(const std::optional<QString>& text) {
    return !text || text->trimmed().isEmpty();
}

QVariant textOrNull(const std::optional<QString>& text) {
    return text ? QVariant(*text) : QVariant();
}

} // namespace

ReceiptPoster::ReceiptPoster(Database& database, const OpenSession& session)
    : db_(database)
    , session_(session) {}

std::vector<ReceiptOutcome>
ReceiptPoster::post(const ReceiptInput& input, const PostingOptions& options,
                    const std::function<void(const std::vector<ReceiptOutcome>&)>& beforeCommit) {
    std::vector<ReceiptOutcome> outcomes;
    outcomes.reserve(input.headers.size());
    customers_.clear();
    postedAt_ = timestampText(db_.settings().now());

    WriteTransaction transaction(db_);
    // The company's counter row, locked until the batch ends: batches of one company take
    // their turns here, so that numbers stay gap-free and no invoice is paid twice over.
    QSqlQuery& counter = db_.statement(
        QStringLiteral("SELECT last_number FROM receipt_counters WHERE company_id = ?") +
        db_.forUpdate());
    counter.bindValue(0, session_.companyId);
    db_.run(counter, "leer la numeración de recibos");
    if (!counter.next())
        throw com::ComError(QStringLiteral("La empresa %1 no tiene numeración de recibos.")
                                .arg(session_.companyName));
    const qint64 firstNumber = counter.value(0).toLongLong();
    counter.finish();
    qint64 number = firstNumber;

    for (const ReceiptInput::Header& header : input.headers) {
        ReceiptOutcome outcome;
        outcome.id = header.id;
        Plan plan;
        std::optional<QString> refusal;
        if (input.headerCount.value(header.id) > 1)
            refusal = QStringLiteral("El IdRecibo %1 figura más de una vez en el encabezado.")
                          .arg(header.id);
        else if (number >= lastReceiptNumber)
            refusal = QStringLiteral("Se agotó la numeración de recibos de la empresa.");
        else
            refusal = check(input, header, options, plan);
        if (refusal) {
            outcome.message = *refusal;
        } else {
            ++number;
            outcome.entered = true;
            outcome.number = QStringLiteral("%1-%2")
                                 .arg(session_.pointOfSale)
                                 .arg(number, 8, 10, QLatin1Char('0'));
            write(input, header, plan, outcome.number, options);
            outcome.message = QStringLiteral("Recibo ingresado.");
            if (plan.credit > 0)
                outcome.message +=
                    QStringLiteral(" %1 a cuenta del cliente.").arg(formatMoney(plan.credit));
            if (options.exportReceipts)
                outcome.message += QStringLiteral(" En cola de exportación.");
        }
        outcomes.push_back(std::move(outcome));
    }

    // Lines and funds of an IdRecibo that the header lacks would otherwise vanish unseen.
    QSet<qint64> headerIds;
    for (const ReceiptInput::Header& header : input.headers)
        headerIds.insert(header.id);
    std::vector<qint64> strays;
    for (const auto* group : {&input.linesOf, &input.fundsOf, &input.fundsLinesOf})
        for (auto it = group->cbegin(); it != group->cend(); ++it)
            if (!headerIds.contains(it.key()) &&
                std::find(strays.begin(), strays.end(), it.key()) == strays.end())
                strays.push_back(it.key());
    std::sort(strays.begin(), strays.end());
    for (qint64 id : strays)
        outcomes.push_back({id,
                            false,
                            {},
                            QStringLiteral("El IdRecibo %1 tiene renglones o valores pero no "
                                           "figura en el encabezado.")
                                .arg(id)});

    if (number != firstNumber) {
        QSqlQuery& update = db_.statement(
            QStringLiteral("UPDATE receipt_counters SET last_number = ? WHERE company_id = ?"));
        update.bindValue(0, number);
        update.bindValue(1, session_.companyId);
        db_.run(update, "actualizar la numeración de recibos");
    }
    if (beforeCommit)
        beforeCommit(outcomes);
    transaction.commit();
    return outcomes;
}

std::optional<QString> ReceiptPoster::check(const ReceiptInput& input,
                                            const ReceiptInput::Header& header,
                                            const PostingOptions& options, Plan& plan) {
    if (!header.date)
        return QStringLiteral("Falta la fecha del recibo.");
    if (isBlank(header.customer))
        return QStringLiteral("Falta el cliente del recibo.");
    if (!header.amount)
        return QStringLiteral("Falta el importe del recibo.");
    if (*header.amount <= 0)
        return QStringLiteral("El importe del recibo debe ser positivo.");
    if (header.remarks && header.remarks->size() > 120)
        return QStringLiteral("Las observaciones admiten hasta 120 caracteres.");
    const auto customer = customerId(header.customer->trimmed());
    if (!customer)
        return QStringLiteral("El cliente «%1» no existe.")
            .arg(excerpt(header.customer->trimmed()));
    plan.customerId = *customer;
    if (auto refusal = checkLines(input, header, *header.amount, options, plan))
        return refusal;
    return checkFunds(input, header.id, *header.amount);
}

std::optional<QString> ReceiptPoster::checkLines(const ReceiptInput& input,
                                                 const ReceiptInput::Header& header, Money amount,
                                                 const PostingOptions& options, Plan& plan) {
    const std::vector<int> rows = input.linesOf.value(header.id);
    QHash<qint64, Money> takenFromInvoice;
    QSet<qint64> lineNumbers;
    Money total = 0;
    QSqlQuery& invoice =
        db_.statement(QStringLiteral("SELECT id, customer_id, open_amount FROM invoices "
                                     "WHERE company_id = ? AND kind = ? AND number = ?"));
    for (int index : rows) {
        const ReceiptInput::Line& line = input.lines[std::size_t(index)];
        const QString where = QStringLiteral(" (renglón de recibo, fila %1)").arg(line.row);
        if (!line.lineNo)
            return QStringLiteral("Falta el número de renglón") + where + QLatin1Char('.');
        if (lineNumbers.contains(*line.lineNo))
            return QStringLiteral("El renglón %1 figura dos veces.").arg(*line.lineNo);
        lineNumbers.insert(*line.lineNo);
        const QString kind = line.kind ? line.kind->trimmed().toUpper() : QString();
        if (kind != QLatin1String("FAC") && kind != QLatin1String("NDB"))
            return QStringLiteral("Tipo de comprobante «%1» desconocido; se espera FAC o NDB")
                       .arg(excerpt(line.kind.value_or(QString()))) +
                   where + QLatin1Char('.');
        if (isBlank(line.number))
            return QStringLiteral("Falta el número de comprobante") + where + QLatin1Char('.');
        const QString number = line.number->trimmed();
        if (!line.amount || *line.amount <= 0)
            return QStringLiteral("El importe del renglón %1 debe ser positivo.").arg(*line.lineNo);

        invoice.bindValue(0, session_.companyId);
        invoice.bindValue(1, kind);
        invoice.bindValue(2, number);
        db_.run(invoice, "buscar el comprobante");
        const bool found = invoice.next();
        const qint64 invoiceId = found ? invoice.value(0).toLongLong() : 0;
        const qint64 owner = found ? invoice.value(1).toLongLong() : 0;
        const Money open = found ? invoice.value(2).toLongLong() : 0;
        invoice.finish();
        if (!found)
            return QStringLiteral("No existe el comprobante %1 %2.").arg(kind, excerpt(number));
        if (owner != plan.customerId)
            return QStringLiteral("El comprobante %1 %2 no es del cliente «%3».")
                .arg(kind, number, excerpt(header.customer->trimmed()));
        const auto taken = addMoney(takenFromInvoice.value(invoiceId), *line.amount);
        const auto sum = addMoney(total, *line.amount);
        if (!taken || !sum)
            return overflowAt(where);
        if (*taken > open)
            return QStringLiteral("El saldo del comprobante %1 %2 (%3) no cubre %4.")
                .arg(kind, number, formatMoney(open), formatMoney(*taken));
        takenFromInvoice[invoiceId] = *taken;
        total = *sum;
        plan.lines.push_back({*line.lineNo, invoiceId, *line.amount});
    }
    if (options.onAccount) {
        if (total > amount)
            return QStringLiteral("Los renglones suman %1, más que el recibo (%2).")
                .arg(formatMoney(total), formatMoney(amount));
        plan.credit = amount - total;
    } else {
        if (rows.empty())
            return QStringLiteral("El recibo no tiene renglones; sólo un recibo a cuenta puede "
                                  "no tenerlos.");
        if (total != amount)
            return QStringLiteral("Los renglones suman %1 y el recibo %2.")
                .arg(formatMoney(total), formatMoney(amount));
    }
    return std::nullopt;
}

std::optional<QString> ReceiptPoster::checkFunds(const ReceiptInput& input, qint64 id,
                                                 Money amount) {
    const std::vector<int> heads = input.fundsOf.value(id);
    if (heads.empty())
        return QStringLiteral("El recibo no tiene encabezado de fondos.");
    if (heads.size() > 1)
        return QStringLiteral("El recibo tiene más de un encabezado de fondos.");
    const ReceiptInput::Funds& funds = input.funds[std::size_t(heads.front())];
    if (isBlank(funds.account))
        return QStringLiteral("Falta la cuenta del encabezado de fondos.");
    if (funds.account->trimmed().size() > 10)
        return QStringLiteral("La cuenta admite hasta 10 caracteres.");
    if (!funds.amount || *funds.amount <= 0)
        return QStringLiteral("El importe del encabezado de fondos debe ser positivo.");

    const std::vector<int> rows = input.fundsLinesOf.value(id);
    if (rows.empty())
        return QStringLiteral("El recibo no tiene renglones de fondos.");
    QSet<qint64> lineNumbers;
    Money total = 0;
    for (int index : rows) {
        const ReceiptInput::FundsLine& line = input.fundsLines[std::size_t(index)];
        const QString where = QStringLiteral(" (renglón de fondos, fila %1)").arg(line.row);
        if (!line.lineNo)
            return QStringLiteral("Falta el número de renglón") + where + QLatin1Char('.');
        if (lineNumbers.contains(*line.lineNo))
            return QStringLiteral("El renglón de fondos %1 figura dos veces.").arg(*line.lineNo);
        lineNumbers.insert(*line.lineNo);
        const QString kind = line.kind ? line.kind->trimmed().toUpper() : QString();
        static const QStringList kinds = {QStringLiteral("EFE"), QStringLiteral("CHQ"),
                                          QStringLiteral("TRF"), QStringLiteral("RET")};
        if (!kinds.contains(kind))
            return QStringLiteral("Tipo de valor «%1» desconocido; se espera EFE, CHQ, TRF o RET")
                       .arg(excerpt(line.kind.value_or(QString()))) +
                   where + QLatin1Char('.');
        if (kind == QLatin1String("CHQ") &&
            (isBlank(line.bank) || isBlank(line.valueNumber) || !line.valueDate))
            return QStringLiteral("El cheque del renglón de fondos %1 debe llevar banco, número "
                                  "y fecha.")
                .arg(*line.lineNo);
        if ((line.bank && line.bank->size() > 30) ||
            (line.valueNumber && line.valueNumber->size() > 20))
            return QStringLiteral("El banco o el número del valor del renglón de fondos %1 es "
                                  "demasiado largo.")
                .arg(*line.lineNo);
        if (!line.amount || *line.amount <= 0)
            return QStringLiteral("El importe del renglón de fondos %1 debe ser positivo.")
                .arg(*line.lineNo);
        const auto sum = addMoney(total, *line.amount);
        if (!sum)
            return overflowAt(where);
        total = *sum;
    }
    if (total != amount)
        return QStringLiteral("Los valores suman %1 y el recibo %2.")
            .arg(formatMoney(total), formatMoney(amount));
    if (*funds.amount != total)
        return QStringLiteral("Los valores suman %1 y el encabezado de fondos %2.")
            .arg(formatMoney(total), formatMoney(*funds.amount));
    return std::nullopt;
}

std::optional<qint64> ReceiptPoster::customerId(const QString& code) {
    // Customers do not change while the batch holds the write lock.
    auto cached = customers_.constFind(code);
    if (cached != customers_.constEnd())
        return *cached;
    QSqlQuery& select =
        db_.statement(QStringLiteral("SELECT id FROM customers WHERE company_id = ? AND code = ?"));
    select.bindValue(0, session_.companyId);
    select.bindValue(1, code);
    db_.run(select, "buscar el cliente");
    std::optional<qint64> id;
    if (select.next())
        id = select.value(0).toLongLong();
    select.finish();
    customers_.insert(code, id);
    return id;
}

void ReceiptPoster::write(const ReceiptInput& input, const ReceiptInput::Header& header,
                          const Plan& plan, const QString& number, const PostingOptions& options) {
    QSqlQuery& receipt = db_.statement(QStringLiteral(
        "INSERT INTO receipts (company_id, number, customer_id, receipt_date, amount, on_account, "
        "remarks, session_id, posted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    receipt.bindValue(0, session_.companyId);
    receipt.bindValue(1, number);
    receipt.bindValue(2, plan.customerId);
    receipt.bindValue(3, dateText(*header.date));
    receipt.bindValue(4, qint64(*header.amount));
    receipt.bindValue(5, qint64(plan.credit));
    receipt.bindValue(6, textOrNull(header.remarks));
    receipt.bindValue(7, session_.sessionId);
    receipt.bindValue(8, postedAt_);
    const qint64 receiptId = db_.insertReturningId(receipt, "registrar el recibo");

    QSqlQuery& line = db_.statement(QStringLiteral(
        "INSERT INTO receipt_lines (receipt_id, line_no, invoice_id, amount) VALUES (?, ?, ?, ?)"));
    QSqlQuery& settle =
        db_.statement(QStringLiteral("UPDATE invoices SET open_amount = open_amount - ? "
                                     "WHERE id = ? AND open_amount >= ?"));
    for (const PlannedLine& planned : plan.lines) {
        line.bindValue(0, receiptId);
        line.bindValue(1, planned.lineNo);
        line.bindValue(2, planned.invoiceId);
        line.bindValue(3, qint64(planned.amount));
        db_.run(line, "registrar los renglones del recibo");
        settle.bindValue(0, qint64(planned.amount));
        settle.bindValue(1, planned.invoiceId);
        settle.bindValue(2, qint64(planned.amount));
        db_.run(settle, "cancelar el comprobante");
        if (settle.numRowsAffected() != 1)
            throw com::ComError(QStringLiteral("El saldo de un comprobante cambió durante el "
                                               "ingreso; no se registró ningún recibo."));
    }

    const ReceiptInput::Funds& funds = input.funds[std::size_t(input.fundsOf.value(header.id)[0])];
    QSqlQuery& fundsRow = db_.statement(
        QStringLiteral("INSERT INTO receipt_funds (receipt_id, account, amount) VALUES (?, ?, ?)"));
    fundsRow.bindValue(0, receiptId);
    fundsRow.bindValue(1, funds.account->trimmed());
    fundsRow.bindValue(2, qint64(*funds.amount));
    db_.run(fundsRow, "registrar los fondos del recibo");

    QSqlQuery& value = db_.statement(
        QStringLiteral("INSERT INTO receipt_fund_lines (receipt_id, line_no, kind, bank, "
                       "value_number, value_date, amount) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (int index : input.fundsLinesOf.value(header.id)) {
        const ReceiptInput::FundsLine& f = input.fundsLines[std::size_t(index)];
        value.bindValue(0, receiptId);
        value.bindValue(1, *f.lineNo);
        value.bindValue(2, f.kind->trimmed().toUpper());
        value.bindValue(3, textOrNull(f.bank));
        value.bindValue(4, textOrNull(f.valueNumber));
        value.bindValue(5, f.valueDate ? QVariant(dateText(*f.valueDate)) : QVariant());
        value.bindValue(6, qint64(*f.amount));
        db_.run(value, "registrar los valores del recibo");
    }

    if (plan.credit > 0) {
        QSqlQuery& credit = db_.statement(
            QStringLiteral("INSERT INTO on_account_credits (customer_id, receipt_id, amount, "
                           "open_amount) VALUES (?, ?, ?, ?)"));
        credit.bindValue(0, plan.customerId);
        credit.bindValue(1, receiptId);
        credit.bindValue(2, qint64(plan.credit));
        credit.bindValue(3, qint64(plan.credit));
        db_.run(credit, "registrar el saldo a cuenta");
    }
    if (options.exportReceipts) {
        QSqlQuery& queue = db_.statement(
            QStringLiteral("INSERT INTO export_queue (receipt_id, queued_at) VALUES (?, ?)"));
        queue.bindValue(0, receiptId);
        queue.bindValue(1, postedAt_);
        db_.run(queue, "encolar el recibo para exportar");
    }
}

} // namespace ledger
