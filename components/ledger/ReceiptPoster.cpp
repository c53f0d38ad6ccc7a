/*
 * Turns a batch of receipts, already read and grouped by IdRecibo, into ledger rows inside one
 * write transaction. For each header, post() has check() fill a plan or return a reason for
 * refusal; an accepted plan goes to write() before the next header is checked, so later receipts
 * see the balances that earlier ones left. The check methods only read the database and answer bad
 * input with a message, whereas failures while writing are raised and end the whole batch. The
 * prepared statements, the customer cache and the batch's timestamp are members that post() sets
 * up first, and the other methods rely on them.
 */
#include "ReceiptPoster.h"

#include "NameKey.h"
#include "OperatorText.h"
#include "com/ComError.h"

#include <QSet>

#include <algorithm>

namespace ledger {
namespace {

// The largest number that fits the eight digits to which post() pads. The test there comes before
// the increment, so 99999999 itself can still be given and the receipt after it is refused.
constexpr qint64 lastReceiptNumber = 99999999;

// Gives a fixed-width text such as "2024-03-05T09:07:00", whose 19 characters match the
// receipt_date and value_date columns and which sorts by time when compared as text.
QString dateText(const ado::DateTime& d) {
    const int year = int(d.year);
    const int parts[] = {int(d.month), int(d.day), int(d.hour), int(d.minute), int(d.second)};
    // The digit slots below hold four digits for the year and two for each other part. A negative
    // or wider value would yield characters that are not digits, so it takes the formatted path
    // instead.
    const bool plain = year >= 0 && year <= 9999 &&
                       std::all_of(std::begin(parts), std::end(parts),
                                   [](int part) { return part >= 0 && part <= 99; });
    if (!plain)
        return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", year, parts[0], parts[1],
                                 parts[2], parts[3], parts[4]);
    // Written digit by digit: a batch writes two of these per receipt.
    char16_t text[19] = {u'0', u'0', u'0', u'0', u'-', u'0', u'0', u'-', u'0', u'0',
                         u'T', u'0', u'0', u':', u'0', u'0', u':', u'0', u'0'};
    // Fills the year from its last digit backwards: 2024 puts 4 at index 3, then 2, 0 and 2 at
    // indexes 2, 1 and 0. Shorter years keep leading zeros.
    for (int i = 3, rest = year; i >= 0; --i, rest /= 10)
        text[i] = char16_t(u'0' + rest % 10);
    // Each part takes two digits and a separator, hence the step of 3: month at 5 and 6, day at 8
    // and 9, up to the second at 17 and 18. The separators from the initializer stay untouched.
    for (int p = 0; p < 5; ++p) {
        text[5 + 3 * p] = char16_t(u'0' + parts[p] / 10);
        text[6 + 3 * p] = char16_t(u'0' + parts[p] % 10);
    }
    // The length must be given because the array has no terminating zero. QString copies the
    // characters, so the local array may go out of scope.
    return QString(reinterpret_cast<const QChar*>(text), 19);
}

// The rows of one IdRecibo in a group of the input, without copying them.
const std::vector<int>& rowsOf(const QHash<qint64, std::vector<int>>& group, qint64 id) {
    // Static, so that a reference can also be returned for an id without rows. A reference to
    // found rows points into the hash itself and holds only while the input stays unchanged.
    static const std::vector<int> none;
    const auto found = group.constFind(id);
    return found == group.constEnd() ? none : *found;
}

// `where` brings its own leading space and parentheses; the full stop is added here.
QString overflowAt(const QString& where) {
    return QStringLiteral("Los importes pasan de lo que un importe admite") + where +
           QLatin1Char('.');
}

// Text of nothing but spaces counts as missing, just like an absent value.
bool isBlank(const std::optional<QString>& text) {
    return !text || text->trimmed().isEmpty();
}

} // namespace

// The database is kept by reference and must outlive the poster; the session is copied.
ReceiptPoster::ReceiptPoster(Database& database, const OpenSession& session)
    : db_(database)
    , session_(session) {}

// Returns one outcome per header in input order, followed by one per IdRecibo that has rows but no
// header. A refused receipt is an ordinary outcome; an exception means that the batch did not
// reach its commit.
std::vector<ReceiptOutcome>
ReceiptPoster::post(const ReceiptInput& input, const PostingOptions& options,
                    const std::function<void(const std::vector<ReceiptOutcome>&)>& beforeCommit) {
    std::vector<ReceiptOutcome> outcomes;
    outcomes.reserve(input.headers.size());
    // Cached ids hold only under the write lock of one batch, so a poster that is used again must
    // look its customers up afresh.
    customers_.clear();
    // Read once, so that the receipts of a batch and their export queue rows share the same time.
    postedAt_ = timestampText(db_.settings().now());

    WriteTransaction transaction(db_);
    // Must come before the loop, since check() and write() dereference the statement pointers that
    // this sets.
    prepareStatements();
    // The company's counter row, locked until the batch ends: batches of one company take
    // their turns here, so that numbers stay gap-free and no invoice is paid twice over.
    BatchStatement& counter = db_.batchStatement(
        QStringLiteral("SELECT last_number FROM receipt_counters WHERE company_id = ?") +
        db_.forUpdate());
    counter.bind(0, session_.companyId);
    // Without a counter row no receipt could be numbered, so this ends the batch instead of
    // refusing receipts one by one.
    if (!counter.fetch("leer la numeración de recibos"))
        throw com::ComError(QStringLiteral("La empresa %1 no tiene numeración de recibos.")
                                .arg(session_.companyName));
    const qint64 firstNumber = counter.column(0);
    // Counts in memory while the batch runs; the table is updated once after the loop. Comparing
    // it with firstNumber then tells whether any receipt was entered.
    qint64 number = firstNumber;

    // Checking and writing alternate on purpose. If an invoice has 100 open and the first receipt
    // pays 70, a second one asking for 50 finds 30 open and is refused; checking the whole batch
    // up front would let both pass.
    for (const ReceiptInput::Header& header : input.headers) {
        ReceiptOutcome outcome;
        outcome.id = header.id;
        // Fresh for each header, because a failed check may leave a half-filled plan behind.
        Plan plan;
        std::optional<QString> refusal;
        // Lines and funds are tied to a header by IdRecibo alone, so with a repeated id nobody can
        // tell whose they are. Every header that carries the id is refused, the first one
        // included.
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
            // A number is taken only after the check has passed, so a refusal leaves no gap: with
            // 41 as the last number, a refused receipt followed by an accepted one gives the
            // latter 42.
            ++number;
            outcome.entered = true;
            outcome.number = session_.pointOfSale + QLatin1Char('-') +
                             QString::number(number).rightJustified(8, QLatin1Char('0'));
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
    // Headers of refused receipts count too, so that their rows are not reported a second time as
    // lacking a header.
    for (const ReceiptInput::Header& header : input.headers)
        headerIds.insert(header.id);
    std::vector<qint64> strays;
    // An id may occur in several of the three groups; the search in `strays` keeps it to one
    // message.
    for (const auto* group : {&input.linesOf, &input.fundsOf, &input.fundsLinesOf})
        for (auto it = group->cbegin(); it != group->cend(); ++it)
            if (!headerIds.contains(it.key()) &&
                std::find(strays.begin(), strays.end(), it.key()) == strays.end())
                strays.push_back(it.key());
    // QHash iterates in no defined order; sorting makes the order of these messages repeatable.
    std::sort(strays.begin(), strays.end());
    for (qint64 id : strays)
        outcomes.push_back({id,
                            false,
                            {},
                            QStringLiteral("El IdRecibo %1 tiene renglones o valores pero no "
                                           "figura en el encabezado.")
                                .arg(id)});

    // `number` is now the last one given, which is what the counter stores. A batch in which
    // everything was refused leaves the counter alone.
    if (number != firstNumber) {
        BatchStatement& update = db_.batchStatement(
            QStringLiteral("UPDATE receipt_counters SET last_number = ? WHERE company_id = ?"));
        update.bind(0, number);
        update.bind(1, session_.companyId);
        update.change("actualizar la numeración de recibos");
    }
    // Runs after the last write, the counter's included, so that an exception from the callback
    // leaves before commit() is reached.
    if (beforeCommit)
        beforeCommit(outcomes);
    transaction.commit();
    return outcomes;
}

// Tests the header's own fields first, then the customer, the lines and the funds, and returns the
// first reason found. `plan` is complete only when nothing is returned.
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
    // 120 is the width of receipts.remarks. SQLite does not enforce VARCHAR lengths, so the limit
    // has to be kept here for both engines to behave alike.
    if (header.remarks && header.remarks->size() > 120)
        return QStringLiteral("Las observaciones admiten hasta 120 caracteres.");
    const auto customer = customerId(header.customer->trimmed());
    if (!customer)
        return QStringLiteral("El cliente «%1» no existe.")
            .arg(excerpt(header.customer->trimmed()));
    // Must be set before checkLines(), which compares the owner of each invoice with it.
    plan.customerId = *customer;
    if (auto refusal = checkLines(input, header, *header.amount, options, plan))
        return refusal;
    return checkFunds(input, header.id, *header.amount);
}

// Validates the lines in input order, looks up the invoice of each one and adds it to the plan
// with its invoice id, so that write() need not search again. Afterwards the sum is compared with
// the receipt's amount.
std::optional<QString> ReceiptPoster::checkLines(const ReceiptInput& input,
                                                 const ReceiptInput::Header& header, Money amount,
                                                 const PostingOptions& options, Plan& plan) {
    const std::vector<int>& rows = rowsOf(input.linesOf, header.id);
    // What this receipt's lines have claimed per invoice so far. The ledger's open amount does not
    // change until write(), so two lines on one invoice must be added up here: with 100 open,
    // lines of 60 and 50 fail at the second, as 110 exceeds 100.
    QHash<qint64, Money> takenFromInvoice;
    QSet<qint64> lineNumbers;
    Money total = 0;
    BatchStatement& invoice = *statements_.invoice;
    for (int index : rows) {
        const ReceiptInput::Line& line = input.lines[std::size_t(index)];
        const auto where = [&line] {
            return QStringLiteral(" (renglón de recibo, fila %1)").arg(line.row);
        };
        if (!line.lineNo)
            return QStringLiteral("Falta el número de renglón") + where() + QLatin1Char('.');
        // The table's key is receipt and line number. A duplicate caught here refuses one receipt;
        // left to the insert, it would fail the database statement and with it the batch.
        if (lineNumbers.contains(*line.lineNo))
            return QStringLiteral("El renglón %1 figura dos veces.").arg(*line.lineNo);
        lineNumbers.insert(*line.lineNo);
        // " fac " is accepted as FAC, and the normalized text is also what the invoice search
        // uses. A missing kind becomes empty and is refused as unknown.
        const QString kind = line.kind ? line.kind->trimmed().toUpper() : QString();
        if (kind != QLatin1String("FAC") && kind != QLatin1String("NDB"))
            return QStringLiteral("Tipo de comprobante «%1» desconocido; se espera FAC o NDB")
                       .arg(excerpt(line.kind.value_or(QString()))) +
                   where() + QLatin1Char('.');
        if (isBlank(line.number))
            return QStringLiteral("Falta el número de comprobante") + where() + QLatin1Char('.');
        const QString number = line.number->trimmed();
        if (!line.amount || *line.amount <= 0)
            return QStringLiteral("El importe del renglón %1 debe ser positivo.").arg(*line.lineNo);

        invoice.bind(0, session_.companyId);
        invoice.bind(1, kind);
        invoice.bind(2, number);
        const bool found = invoice.fetch("buscar el comprobante");
        const qint64 invoiceId = found ? invoice.column(0) : 0;
        const qint64 owner = found ? invoice.column(1) : 0;
        const Money open = found ? invoice.column(2) : 0;
        if (!found)
            return QStringLiteral("No existe el comprobante %1 %2.").arg(kind, excerpt(number));
        if (owner != plan.customerId)
            return QStringLiteral("El comprobante %1 %2 no es del cliente «%3».")
                .arg(kind, number, excerpt(header.customer->trimmed()));
        // addMoney() gives no value when the sum does not fit. An invoice not yet claimed by this
        // receipt starts from 0.
        const auto taken = addMoney(takenFromInvoice.value(invoiceId), *line.amount);
        const auto sum = addMoney(total, *line.amount);
        if (!taken || !sum)
            return overflowAt(where());
        if (*taken > open)
            return QStringLiteral("El saldo del comprobante %1 %2 (%3) no cubre %4.")
                .arg(kind, number, formatMoney(open), formatMoney(*taken));
        takenFromInvoice[invoiceId] = *taken;
        total = *sum;
        plan.lines.push_back({*line.lineNo, invoiceId, *line.amount});
    }
    // On account, the rest becomes credit: a receipt of 1000 with lines of 700 leaves 300, and one
    // without lines leaves the full 1000. Otherwise the sums must match exactly and the plan's
    // credit stays 0.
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

// Requires exactly one funds header and at least one funds line, then compares their sums. write()
// relies on this when it takes the first funds header and dereferences the optional fields.
std::optional<QString> ReceiptPoster::checkFunds(const ReceiptInput& input, qint64 id,
                                                 Money amount) {
    const std::vector<int>& heads = rowsOf(input.fundsOf, id);
    if (heads.empty())
        return QStringLiteral("El recibo no tiene encabezado de fondos.");
    if (heads.size() > 1)
        return QStringLiteral("El recibo tiene más de un encabezado de fondos.");
    const ReceiptInput::Funds& funds = input.funds[std::size_t(heads.front())];
    if (isBlank(funds.account))
        return QStringLiteral("Falta la cuenta del encabezado de fondos.");
    // Measured after trimming because write() stores the trimmed account; 10 is the width of its
    // column.
    if (funds.account->trimmed().size() > 10)
        return QStringLiteral("La cuenta admite hasta 10 caracteres.");
    if (!funds.amount || *funds.amount <= 0)
        return QStringLiteral("El importe del encabezado de fondos debe ser positivo.");

    const std::vector<int>& rows = rowsOf(input.fundsLinesOf, id);
    if (rows.empty())
        return QStringLiteral("El recibo no tiene renglones de fondos.");
    // Separate from the numbers in checkLines(): funds lines have their own table and key, so both
    // kinds of line may start at 1.
    QSet<qint64> lineNumbers;
    Money total = 0;
    for (int index : rows) {
        const ReceiptInput::FundsLine& line = input.fundsLines[std::size_t(index)];
        const auto where = [&line] {
            return QStringLiteral(" (renglón de fondos, fila %1)").arg(line.row);
        };
        if (!line.lineNo)
            return QStringLiteral("Falta el número de renglón") + where() + QLatin1Char('.');
        if (lineNumbers.contains(*line.lineNo))
            return QStringLiteral("El renglón de fondos %1 figura dos veces.").arg(*line.lineNo);
        lineNumbers.insert(*line.lineNo);
        const QString kind = line.kind ? line.kind->trimmed().toUpper() : QString();
        static const QStringList kinds = {QStringLiteral("EFE"), QStringLiteral("CHQ"),
                                          QStringLiteral("TRF"), QStringLiteral("RET")};
        if (!kinds.contains(kind))
            return QStringLiteral("Tipo de valor «%1» desconocido; se espera EFE, CHQ, TRF o RET")
                       .arg(excerpt(line.kind.value_or(QString()))) +
                   where() + QLatin1Char('.');
        // Only CHQ must carry bank, number and date. The other kinds may leave them out, and their
        // columns allow null.
        if (kind == QLatin1String("CHQ") &&
            (isBlank(line.bank) || isBlank(line.valueNumber) || !line.valueDate))
            return QStringLiteral("El cheque del renglón de fondos %1 debe llevar banco, número "
                                  "y fecha.")
                .arg(*line.lineNo);
        // The widths of the bank and value_number columns. The text is measured untrimmed, since
        // write() stores it that way.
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
            return overflowAt(where());
        total = *sum;
    }
    // Together with the next test this makes three amounts equal: the receipt, its funds header
    // and the sum of the funds lines. A receipt of 500 with values of 300 and 200 needs a funds
    // header of 500.
    if (total != amount)
        return QStringLiteral("Los valores suman %1 y el recibo %2.")
            .arg(formatMoney(total), formatMoney(amount));
    if (*funds.amount != total)
        return QStringLiteral("Los valores suman %1 y el encabezado de fondos %2.")
            .arg(formatMoney(total), formatMoney(*funds.amount));
    return std::nullopt;
}

// Finds the id of a customer code within the session's company, or nothing when there is none.
// Callers pass the code trimmed, as it is both the search value and the cache key.
std::optional<qint64> ReceiptPoster::customerId(const QString& code) {
    // Customers do not change while the batch holds the write lock.
    auto cached = customers_.constFind(code);
    if (cached != customers_.constEnd())
        return *cached;
    BatchStatement& select = *statements_.customer;
    select.bind(0, session_.companyId);
    select.bind(1, code);
    std::optional<qint64> id;
    if (select.fetch("buscar el cliente"))
        id = select.column(0);
    // Misses are stored as well, so an unknown code repeated across the batch is searched for
    // once.
    customers_.insert(code, id);
    return id;
}

// Placeholders are bound by position, counted from 0 in the order of the question marks. A change
// to a column list here therefore needs the matching change to the bind calls in write(),
// customerId() or checkLines().
void ReceiptPoster::prepareStatements() {
    statements_.customer = &db_.batchStatement(
        QStringLiteral("SELECT id FROM customers WHERE company_id = ? AND code = ?"));
    statements_.invoice =
        &db_.batchStatement(QStringLiteral("SELECT id, customer_id, open_amount FROM invoices "
                                           "WHERE company_id = ? AND kind = ? AND number = ?"));
    // RETURNING hands back the new row's key, which is why write() runs this insert with fetch()
    // rather than change().
    statements_.receipt = &db_.batchStatement(QStringLiteral(
        "INSERT INTO receipts (company_id, number, customer_id, receipt_date, amount, on_account, "
        "remarks, session_id, posted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    statements_.line = &db_.batchStatement(QStringLiteral(
        "INSERT INTO receipt_lines (receipt_id, line_no, invoice_id, amount) VALUES (?, ?, ?, ?)"));
    // The condition on open_amount keeps a balance from going below zero: an invoice that cannot
    // cover the amount matches no row, and write() sees that in the count of changed rows.
    statements_.settle =
        &db_.batchStatement(QStringLiteral("UPDATE invoices SET open_amount = open_amount - ? "
                                           "WHERE id = ? AND open_amount >= ?"));
    statements_.funds = &db_.batchStatement(
        QStringLiteral("INSERT INTO receipt_funds (receipt_id, account, amount) VALUES (?, ?, ?)"));
    statements_.fundsLine = &db_.batchStatement(
        QStringLiteral("INSERT INTO receipt_fund_lines (receipt_id, line_no, kind, bank, "
                       "value_number, value_date, amount) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    statements_.credit =
        &db_.batchStatement(QStringLiteral("INSERT INTO on_account_credits (customer_id, "
                                           "receipt_id, amount, open_amount) VALUES (?, ?, ?, ?)"));
    statements_.queue = &db_.batchStatement(
        QStringLiteral("INSERT INTO export_queue (receipt_id, queued_at) VALUES (?, ?)"));
}

// Requires that check() has accepted this same header and filled `plan`; the optional fields are
// dereferenced without another test. The receipts row goes first because the other tables refer to
// its id.
void ReceiptPoster::write(const ReceiptInput& input, const ReceiptInput::Header& header,
                          const Plan& plan, const QString& number, const PostingOptions& options) {
    BatchStatement& receipt = *statements_.receipt;
    receipt.bind(0, session_.companyId);
    receipt.bind(1, number);
    receipt.bind(2, plan.customerId);
    receipt.bind(3, dateText(*header.date));
    receipt.bind(4, qint64(*header.amount));
    receipt.bind(5, qint64(plan.credit));
    receipt.bind(6, header.remarks);
    receipt.bind(7, session_.sessionId);
    receipt.bind(8, postedAt_);
    if (!receipt.fetch("registrar el recibo"))
        throw com::ComError(QStringLiteral("No se pudo registrar el recibo en la base de datos "
                                           "del sistema (no dio su número interno)."));
    const qint64 receiptId = receipt.column(0);

    BatchStatement& line = *statements_.line;
    BatchStatement& settle = *statements_.settle;
    // Lines on the same invoice reduce it in turn: with 100 open, planned amounts of 60 and 30
    // leave 40 and then 10.
    for (const PlannedLine& planned : plan.lines) {
        line.bind(0, receiptId);
        line.bind(1, planned.lineNo);
        line.bind(2, planned.invoiceId);
        line.bind(3, qint64(planned.amount));
        line.change("registrar los renglones del recibo");
        settle.bind(0, qint64(planned.amount));
        settle.bind(1, planned.invoiceId);
        settle.bind(2, qint64(planned.amount));
        // The plan was checked against the open amount under the same lock, so one row is
        // expected. Any other count is raised rather than turned into a refusal, because the
        // receipt's rows are already partly written.
        if (settle.change("cancelar el comprobante") != 1)
            throw com::ComError(QStringLiteral("El saldo de un comprobante cambió durante el "
                                               "ingreso; no se registró ningún recibo."));
    }

    const ReceiptInput::Funds& funds =
        input.funds[std::size_t(rowsOf(input.fundsOf, header.id)[0])];
    BatchStatement& fundsRow = *statements_.funds;
    fundsRow.bind(0, receiptId);
    fundsRow.bind(1, funds.account->trimmed());
    fundsRow.bind(2, qint64(*funds.amount));
    fundsRow.change("registrar los fondos del recibo");

    BatchStatement& value = *statements_.fundsLine;
    for (int index : rowsOf(input.fundsLinesOf, header.id)) {
        const ReceiptInput::FundsLine& f = input.fundsLines[std::size_t(index)];
        value.bind(0, receiptId);
        value.bind(1, *f.lineNo);
        // Normalized as in checkFunds(), so that the stored kind is the one that was accepted
        // there.
        value.bind(2, f.kind->trimmed().toUpper());
        value.bind(3, f.bank);
        value.bind(4, f.valueNumber);
        if (f.valueDate)
            value.bind(5, dateText(*f.valueDate));
        else
            value.bindNull(5);
        value.bind(6, qint64(*f.amount));
        value.change("registrar los valores del recibo");
    }

    // A receipt fully covered by its lines gets no credit row. Otherwise the amount is bound
    // twice, since the whole credit is still open at first.
    if (plan.credit > 0) {
        BatchStatement& credit = *statements_.credit;
        credit.bind(0, plan.customerId);
        credit.bind(1, receiptId);
        credit.bind(2, qint64(plan.credit));
        credit.bind(3, qint64(plan.credit));
        credit.change("registrar el saldo a cuenta");
    }
    // Queued in the same transaction as the receipt, so a batch that is undone leaves nothing
    // behind to export.
    if (options.exportReceipts) {
        BatchStatement& queue = *statements_.queue;
        queue.bind(0, receiptId);
        queue.bind(1, postedAt_);
        queue.change("encolar el recibo para exportar");
    }
}

} // namespace ledger
