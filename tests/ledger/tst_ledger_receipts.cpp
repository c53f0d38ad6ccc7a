/*
 * Posts batches of receipts through ledger::ReceiptComponent against a database that each test
 * sets up, then compares the result rows and the tables with expected values. A batch is four
 * recordsets, header, lines, funds headers and funds lines, tied together by IdRecibo. A fault in
 * one receipt comes back as a rejected row while the others are posted; a fault in the session,
 * the recordsets or the database raises com::ComError and must leave none of the batch posted. In
 * receipts() the data row's name is also the scenario that build() looks up, so the two have to
 * change together.
 */
#include "LedgerFixture.h"
#include "LedgerSession.h"
#include "ReceiptComponent.h"
#include "Structures.h"
#include "com/ComError.h"

#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace ledgertest;
using ledger::Money;

namespace {

// The tests start with 1000 open on fac101 and 500 on fac102, both invoices of customer C0001. The
// expected balances below are counted down from these.
const QString fac101 = QStringLiteral("0001-00000101");
const QString fac102 = QStringLiteral("0001-00000102");

// A session object from elsewhere that claims every interface, this system's private one too.
class ImpostorLogOn : public com::Object, public session::LogOn {
public:
    // The cast matters: the class has two bases and a void pointer keeps no type, so it has to
    // hold the address of the LogOn part. Plain this would give the address of the whole object,
    // which a caller reading it as LogOn would misuse.
    void* queryInterface(const char*) override { return static_cast<session::LogOn*>(this); }
    com::Boolean LogOnUser(const QString&, const QString&, const QString&, const QString&,
                           QString&) override {
        return com::True;
    }
    void LogOff() override {}
};

// Sends the batch through a component made for this one call, so what carries over from one call
// to the next lies in the session and the database, not in the component object. A com::ComError
// passes through to the caller.
std::shared_ptr<ado::Recordset> enter(const std::shared_ptr<session::LogOn>& session, Batch& batch,
                                      bool exported = false, bool onAccount = false) {
    ledger::ReceiptComponent component;
    com::Variant result = com::Variant::nothing();
    component.IngresarRecibo(session, batch.header, batch.lines, batch.funds, batch.fundsLines,
                             exported ? com::True : com::False, onAccount ? com::True : com::False,
                             result);
    return ado::toRecordset(result);
}

// An empty structure like `structure` whose field `name` takes texts of any length, as a foreign
// structure might.
std::shared_ptr<ado::Recordset> widened(const ado::Recordset& structure, const char* name) {
    auto wide = ado::Recordset::create();
    for (ado::FieldInfo field : structure.fieldInfos()) {
        if (field.name == QLatin1String(name))
            field.definedSize = 2000000;
        wide->appendField(field);
    }
    wide->open();
    return wide;
}

// Fills the four recordsets for one scenario. Batch::set changes the record added last, so its
// place among the other calls decides which receipt it alters. A name without a branch ends the
// run through qFatal; otherwise its data row would be run with an empty batch.
void build(const QString& scenario, Batch& b) {
    using ado::FieldValue;
    const QString fac = QStringLiteral("FAC");
    const QString cash = QStringLiteral("EFE");
    const QString caja = QStringLiteral("CAJA");
    if (scenario == QLatin1String("valid") || scenario == QLatin1String("export option")) {
        b.simple(1);
    } else if (scenario == QLatin1String("three lines, cash and cheque")) {
        // 200 + 350 + 80 make the 630 of the receipt, and the funds reach the same sum with 130 in
        // cash and a cheque of 500. The invoices fall to 1000 - 200 = 800 and 500 - 350 = 150.
        b.receipt(1, QStringLiteral("C0001"), pesos(630));
        b.line(1, 1, fac, fac101, pesos(200));
        b.line(1, 2, fac, fac102, pesos(350));
        b.line(1, 3, QStringLiteral("NDB"), QStringLiteral("0001-00000003"), pesos(80));
        b.fundsHeader(1, caja, pesos(630));
        b.fundsLine(1, 1, cash, pesos(130));
        b.cheque(1, 2, pesos(500));
    } else if (scenario == QLatin1String("unknown customer")) {
        b.simple(1);
        Batch::set(*b.header, "Cliente", QStringLiteral("C9999"));
    } else if (scenario == QLatin1String("invoice of another customer")) {
        b.simple(1);
        Batch::set(*b.header, "Cliente", QStringLiteral("C0002"));
    } else if (scenario == QLatin1String("unknown invoice")) {
        b.simple(1, QStringLiteral("0001-00009999"));
    } else if (scenario == QLatin1String("balance does not cover")) {
        b.simple(1, fac102, pesos(600));
    } else if (scenario == QLatin1String("two lines on one invoice beyond its balance")) {
        // Either line of 400 alone fits the 500 open on the invoice, but together they make 800.
        // The balance therefore has to be compared with the sum for the invoice, not line by line,
        // and the expected message names 800,00.
        b.receipt(1, QStringLiteral("C0001"), pesos(800));
        b.line(1, 1, fac, fac102, pesos(400));
        b.line(1, 2, fac, fac102, pesos(400));
        b.fundsHeader(1, caja, pesos(800));
        b.fundsLine(1, 1, cash, pesos(800));
    } else if (scenario == QLatin1String("lines short of the amount")) {
        b.simple(1);
        Batch::set(*b.lines, "Importe", ado::Currency{pesos(60)});
    } else if (scenario == QLatin1String("no lines") ||
               scenario == QLatin1String("on account without lines")) {
        // Two scenarios share this batch and differ in the onAccount flag of their data rows:
        // without it the missing lines are an error, with it the whole 200 becomes credit of the
        // customer.
        b.receipt(1, QStringLiteral("C0001"), pesos(200));
        b.fundsHeader(1, caja, pesos(200));
        b.fundsLine(1, 1, QStringLiteral("TRF"), pesos(200));
    } else if (scenario == QLatin1String("funds lines short")) {
        b.simple(1);
        Batch::set(*b.fundsLines, "Importe", ado::Currency{pesos(90)});
    } else if (scenario == QLatin1String("funds header differs")) {
        b.simple(1);
        Batch::set(*b.funds, "Importe", ado::Currency{pesos(90)});
    } else if (scenario == QLatin1String("no funds header")) {
        b.receipt(1, QStringLiteral("C0001"), pesos(100));
        b.line(1, 1, fac, fac101, pesos(100));
        b.fundsLine(1, 1, cash, pesos(100));
    } else if (scenario == QLatin1String("two funds headers")) {
        b.simple(1);
        b.fundsHeader(1, QStringLiteral("BANCO"), pesos(100));
    } else if (scenario == QLatin1String("cheque without bank") ||
               scenario == QLatin1String("cheque without date")) {
        b.receipt(1, QStringLiteral("C0001"), pesos(100));
        b.line(1, 1, fac, fac101, pesos(100));
        b.fundsHeader(1, caja, pesos(100));
        b.cheque(1, 1, pesos(100));
        // The end of the scenario name picks the field to empty, Banco for "bank" and otherwise
        // FechaValor. Both lead to the same message, which asks for bank, number and date
        // together.
        Batch::set(*b.fundsLines, scenario.endsWith(QLatin1String("bank")) ? "Banco" : "FechaValor",
                   FieldValue::null());
    } else if (scenario == QLatin1String("zero line amount")) {
        b.simple(1);
        Batch::set(*b.lines, "Importe", ado::Currency{0});
    } else if (scenario == QLatin1String("negative receipt amount")) {
        b.simple(1, fac101, -pesos(100));
    } else if (scenario == QLatin1String("negative funds line")) {
        b.simple(1);
        // 150 and -50 still add up to 100, so the sums agree and only the sign of the second line
        // can be the reason for the refusal.
        Batch::set(*b.fundsLines, "Importe", ado::Currency{pesos(150)});
        b.fundsLine(1, 2, cash, -pesos(50));
    } else if (scenario == QLatin1String("unknown invoice kind")) {
        b.simple(1);
        Batch::set(*b.lines, "TipoComprobante", QStringLiteral("XYZ"));
    } else if (scenario == QLatin1String("unknown funds kind")) {
        b.simple(1);
        Batch::set(*b.fundsLines, "TipoValor", QStringLiteral("BON"));
    } else if (scenario == QLatin1String("missing date")) {
        b.simple(1);
        Batch::set(*b.header, "Fecha", FieldValue::null());
    } else if (scenario == QLatin1String("line number twice")) {
        b.simple(1);
        Batch::set(*b.lines, "Importe", ado::Currency{pesos(50)});
        b.line(1, 1, fac, fac102, pesos(50));
    } else if (scenario == QLatin1String("IdRecibo twice in the header")) {
        // Both header records carry IdRecibo 1, so the lines and funds cannot be assigned to
        // either of them. Neither is posted, and the result holds a rejected row for each.
        b.simple(1);
        b.simple(1, fac102);
    } else if (scenario == QLatin1String("lines of a receipt not in the header")) {
        b.simple(1);
        b.line(2, 1, fac, fac102, pesos(10));
    } else if (scenario == QLatin1String("on account with lines")) {
        // The receipt and its funds are 150 but its line only 100: the invoice falls to 900 and
        // the other 50 become credit.
        b.simple(1, fac101, pesos(150));
        Batch::set(*b.lines, "Importe", ado::Currency{pesos(100)});
    } else if (scenario == QLatin1String("on account, lines beyond the amount")) {
        b.simple(1);
        Batch::set(*b.lines, "Importe", ado::Currency{pesos(150)});
    } else if (scenario == QLatin1String("on account, paid exactly")) {
        b.simple(1);
    } else if (scenario == QLatin1String("lines on one invoice beyond any amount")) {
        b.receipt(1, QStringLiteral("C0001"), pesos(100));
        // One unit plus the largest Money value leaves the range of the type at the second line,
        // which is why the expected message names row 2. A plain signed addition would be
        // undefined behaviour here and could wrap to a negative sum.
        b.line(1, 1, fac, fac101, 1);
        b.line(1, 2, fac, fac101, std::numeric_limits<Money>::max());
        b.fundsHeader(1, caja, pesos(100));
        b.fundsLine(1, 1, cash, pesos(100));
    } else if (scenario == QLatin1String("funds lines beyond any amount")) {
        b.simple(1);
        b.fundsLine(1, 2, cash, std::numeric_limits<Money>::max());
    } else if (scenario == QLatin1String("customer of a million characters")) {
        // The header is replaced while the batch is still empty, because widened() takes over the
        // fields but no records.
        b.header = widened(*b.header, "Cliente");
        b.simple(1);
        Batch::set(*b.header, "Cliente", QString(1000000, QLatin1Char('X')));
    } else if (scenario == QLatin1String("invoice number of a million characters")) {
        b.lines = widened(*b.lines, "NroComprobante");
        b.simple(1, QStringLiteral("0001-") + QString(1000000, QLatin1Char('9')));
    } else if (scenario == QLatin1String("valid, rejected, valid")) {
        b.simple(1);
        b.simple(2);
        // Stands between simple(2) and simple(3) so that the unknown customer goes to the middle
        // receipt. That one takes no number, so the third gets 0001-00000002. The balances end at
        // 1000 - 100 = 900 and 500 - 50 = 450.
        Batch::set(*b.header, "Cliente", QStringLiteral("C9999"));
        b.simple(3, fac102, pesos(50));
    } else {
        qFatal("unknown scenario %s", qPrintable(scenario));
    }
}

} // namespace

class TestLedgerReceipts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void receipts_data();
    void receipts();
    void numbersContinueAcrossBatchesAndSessions_data();
    void numbersContinueAcrossBatchesAndSessions();
    void entryErrors_data();
    void entryErrors();
    void databaseFailurePartWayPostsNothing_data();
    void databaseFailurePartWayPostsNothing();
    void droppedConnectionPartWayPostsNothing();
    void structures_data();
    void structures();
    void structuresNeedAnOpenSession_data();
    void structuresNeedAnOpenSession();
};

// Each scenario runs once per engine. An expected row is written as IdRecibo, NroRecibo, Estado
// and Mensaje with bars between them; a rejected receipt has null for its number.
void TestLedgerReceipts::receipts_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<bool>("exported");
    QTest::addColumn<bool>("onAccount");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<qint64>("open101");
    QTest::addColumn<qint64>("open102");
    QTest::addColumn<qint64>("credit");

    // The defaults are the untouched balances and no credit, so a row for a rejected receipt gives
    // only the message and still demands that nothing has changed.
    const auto row = [](const char* name, bool exported, bool onAccount, QStringList rows,
                        Money open101 = pesos(1000), Money open102 = pesos(500), Money credit = 0) {
        // The lambda has the name of ledgertest::row and hides it, hence the qualified call. QTest
        // checks each streamed value against the type of its column, so the order follows the
        // addColumn calls and the amounts are cast to qint64.
        for (Engine engine : engines())
            ledgertest::row(engine, name) << exported << onAccount << rows << qint64(open101)
                                          << qint64(open102) << qint64(credit);
    };
    const auto rejected = [](const QString& message) {
        return QStringList{QStringLiteral("1|<null>|Rechazado|") + message};
    };
    const QString ok = QStringLiteral("1|0001-00000001|Ingresado|Recibo ingresado.");

    row("valid", false, false, {ok}, pesos(900));
    row("three lines, cash and cheque", false, false, {ok}, pesos(800), pesos(150));
    row("export option", true, false, {ok + QStringLiteral(" En cola de exportación.")},
        pesos(900));
    row("on account with lines", false, true, {ok + QStringLiteral(" 50,00 a cuenta del cliente.")},
        pesos(900), pesos(500), pesos(50));
    row("on account without lines", true, true,
        {ok + QStringLiteral(" 200,00 a cuenta del cliente. En cola de exportación.")}, pesos(1000),
        pesos(500), pesos(200));
    row("on account, paid exactly", false, true, {ok}, pesos(900));
    row("valid, rejected, valid", false, false,
        {ok, QStringLiteral("2|<null>|Rechazado|El cliente «C9999» no existe."),
         QStringLiteral("3|0001-00000002|Ingresado|Recibo ingresado.")},
        pesos(900), pesos(450));
    row("lines of a receipt not in the header", false, false,
        {ok, QStringLiteral("2|<null>|Rechazado|El IdRecibo 2 tiene renglones o valores pero no "
                            "figura en el encabezado.")},
        pesos(900));

    row("unknown customer", false, false, rejected("El cliente «C9999» no existe."));
    row("invoice of another customer", false, false,
        rejected("El comprobante FAC 0001-00000101 no es del cliente «C0002»."));
    row("unknown invoice", false, false, rejected("No existe el comprobante FAC 0001-00009999."));
    row("balance does not cover", false, false,
        rejected("El saldo del comprobante FAC 0001-00000102 (500,00) no cubre 600,00."));
    row("two lines on one invoice beyond its balance", false, false,
        rejected("El saldo del comprobante FAC 0001-00000102 (500,00) no cubre 800,00."));
    row("lines short of the amount", false, false,
        rejected("Los renglones suman 60,00 y el recibo 100,00."));
    row("no lines", false, false,
        rejected("El recibo no tiene renglones; sólo un recibo a cuenta puede no tenerlos."));
    row("on account, lines beyond the amount", false, true,
        rejected("Los renglones suman 150,00, más que el recibo (100,00)."));
    row("funds lines short", false, false, rejected("Los valores suman 90,00 y el recibo 100,00."));
    row("funds header differs", false, false,
        rejected("Los valores suman 100,00 y el encabezado de fondos 90,00."));
    row("no funds header", false, false, rejected("El recibo no tiene encabezado de fondos."));
    row("two funds headers", false, false,
        rejected("El recibo tiene más de un encabezado de fondos."));
    row("cheque without bank", false, false,
        rejected("El cheque del renglón de fondos 1 debe llevar banco, número y fecha."));
    row("cheque without date", false, false,
        rejected("El cheque del renglón de fondos 1 debe llevar banco, número y fecha."));
    row("zero line amount", false, false, rejected("El importe del renglón 1 debe ser positivo."));
    row("negative receipt amount", false, false,
        rejected("El importe del recibo debe ser positivo."));
    row("negative funds line", false, false,
        rejected("El importe del renglón de fondos 2 debe ser positivo."));
    row("unknown invoice kind", false, false,
        rejected("Tipo de comprobante «XYZ» desconocido; se espera FAC o NDB (renglón de recibo, "
                 "fila 1)."));
    row("unknown funds kind", false, false,
        rejected("Tipo de valor «BON» desconocido; se espera EFE, CHQ, TRF o RET (renglón de "
                 "fondos, fila 1)."));
    row("missing date", false, false, rejected("Falta la fecha del recibo."));
    row("lines on one invoice beyond any amount", false, false,
        rejected("Los importes pasan de lo que un importe admite (renglón de recibo, fila 2)."));
    row("funds lines beyond any amount", false, false,
        rejected("Los importes pasan de lo que un importe admite (renglón de fondos, fila 2)."));
    // An operator's value is quoted in part, so that the reason stays whole.
    row("customer of a million characters", false, false,
        rejected(QStringLiteral("El cliente «%1…» no existe.").arg(QString(40, QLatin1Char('X')))));
    // The quoted number is cut after 40 characters, like the customer above: the 5 of 0001- and 35
    // nines.
    row("invoice number of a million characters", false, false,
        rejected(QStringLiteral("No existe el comprobante FAC 0001-%1….")
                     .arg(QString(35, QLatin1Char('9')))));
    row("line number twice", false, false, rejected("El renglón 1 figura dos veces."));
    row("IdRecibo twice in the header", false, false,
        {QStringLiteral("1|<null>|Rechazado|El IdRecibo 1 figura más de una vez en el "
                        "encabezado."),
         QStringLiteral("1|<null>|Rechazado|El IdRecibo 1 figura más de una vez en el "
                        "encabezado.")});
}

void TestLedgerReceipts::receipts() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QFETCH(bool, exported);
    QFETCH(bool, onAccount);
    QFETCH(QStringList, rows);
    QFETCH(qint64, open101);
    QFETCH(qint64, open102);
    QFETCH(qint64, credit);

    // Declared before the fixture and so destroyed after it: the directory is removed only when
    // the fixture is gone.
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    const auto session = ledger.logOn();
    Batch batch;
    build(rowName(), batch);
    const auto result = enter(session, batch, exported, onAccount);
    QVERIFY(result);
    QCOMPARE(resultRows(result), rows);

    // Counts the accepted receipts among the expected rows, for example 2 in "valid, rejected,
    // valid". The tables below must show the same number of receipts and of funds headers.
    const qint64 entered = rows.filter(QStringLiteral("|Ingresado|")).size();
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM receipts")), entered);
    // The counter equals the number of posted receipts because numbering starts at 1 and has no
    // gaps. A rejected receipt that used up a number would make it larger.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT last_number FROM receipt_counters c JOIN "
                                          "companies e ON e.id = c.company_id WHERE e.name = ?"),
                           {company}),
             entered);
    QCOMPARE(ledger.openAmount(QStringLiteral("FAC"), fac101), open101);
    QCOMPARE(ledger.openAmount(QStringLiteral("FAC"), fac102), open102);
    // The other company has an invoice with the same number. Its 700 would change if a payment
    // were booked by number without regard to the company.
    QCOMPARE(ledger.openAmount(QStringLiteral("FAC"), fac101, otherCompany), pesos(700));
    // What the lines paid is exactly what the invoices lost; funds match the receipts.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COALESCE(SUM(amount), 0) FROM receipt_lines")),
             ledger.scalar(QStringLiteral("SELECT SUM(amount - open_amount) FROM invoices")));
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM receipt_funds")), entered);
    // SUM over no records is NULL in SQL, so COALESCE lets a batch with nothing posted compare 0
    // with 0. Receipts count with their full amount, the part on account included: 100 in lines
    // and 50 in credit need 150 in funds.
    QCOMPARE(
        ledger.scalar(QStringLiteral("SELECT COALESCE(SUM(amount), 0) FROM receipt_fund_lines")),
        ledger.scalar(QStringLiteral("SELECT COALESCE(SUM(amount), 0) FROM receipts")));
    QCOMPARE(ledger.scalar(
                 QStringLiteral("SELECT COALESCE(SUM(open_amount), 0) FROM on_account_credits")),
             credit);
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM export_queue")),
             exported ? entered : 0);
}

void TestLedgerReceipts::numbersContinueAcrossBatchesAndSessions_data() {
    engineRows();
}

// Numbers come from the company's counter in the database, not from the session or the caller's
// IdRecibo. Receipts 7 and 8 take numbers 1 and 2, the rejected one takes none, and the last
// batch, after a third log-on, gets 3.
void TestLedgerReceipts::numbersContinueAcrossBatchesAndSessions() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    {
        Batch batch;
        batch.simple(7);
        batch.simple(8);
        // The rows are joined first because QString::count finds the text inside them, while
        // QStringList::count would look for whole rows equal to it.
        QCOMPARE(resultRows(enter(ledger.logOn(), batch))
                     .join(QLatin1Char(' '))
                     .count(QStringLiteral("|Ingresado|")),
                 2);
    }
    Batch rejected;
    rejected.simple(1, QStringLiteral("0001-00009999"));
    enter(ledger.logOn(), rejected);
    Batch next;
    next.simple(1);
    QCOMPARE(resultRows(enter(ledger.logOn(), next)),
             QStringList{QStringLiteral("1|0001-00000003|Ingresado|Recibo ingresado.")});
}

void TestLedgerReceipts::entryErrors_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("description");
    const QString noSession = ledger::ReceiptComponent::noSession;
    for (Engine engine : engines()) {
        row(engine, "no session") << noSession;
        row(engine, "session logged off") << noSession;
        row(engine, "session refused") << noSession;
        row(engine, "foreign session object") << noSession;
        row(engine, "header is none")
            << "Falta el conjunto de registros del encabezado de recibos.";
        row(engine, "funds lines are none")
            << "Falta el conjunto de registros de los renglones de fondos.";
        row(engine, "field missing")
            << "Falta el campo NroComprobante en los renglones de recibos.";
        row(engine, "empty IdRecibo")
            << "El campo IdRecibo del encabezado de fondos está vacío (fila 1).";
        row(engine, "amount not exact")
            << "El campo Importe del encabezado de recibos no es un importe exacto (fila 2).";
    }
}

void TestLedgerReceipts::entryErrors() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QFETCH(QString, description);
    const QString tag = rowName();

    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    std::shared_ptr<session::LogOn> session = ledger.logOn();
    Batch batch;
    batch.simple(1);
    batch.simple(2, fac102);
    // The cases below replace these Variants and leave the batch's recordsets alone. The empty
    // IdRecibo is the exception: it is written into batch.funds afterwards and reaches the
    // component because the Variant refers to that same recordset.
    com::Variant header = batch.header, lines = batch.lines, funds = batch.funds,
                 fundsLines = batch.fundsLines;

    if (tag == QLatin1String("no session")) {
        session.reset();
    } else if (tag == QLatin1String("session logged off")) {
        session->LogOff();
    } else if (tag == QLatin1String("session refused")) {
        QString message;
        // This log-on is tried on a session that is already open. Its refusal has to end the
        // earlier log-on too, or the batch would be posted under it. The return value is ignored,
        // as the error expected below shows the effect.
        session->LogOnUser(QStringLiteral("Supervisor"), QStringLiteral("mal"), company, QString(),
                           message);
    } else if (tag == QLatin1String("foreign session object")) {
        // The impostor answers every queryInterface with a non-null pointer, so such an answer
        // does not prove that the session is the component's own. The second shared_ptr shares
        // ownership with the first and points to the LogOn part.
        auto impostor = std::make_shared<ImpostorLogOn>();
        session = std::shared_ptr<session::LogOn>(impostor, impostor.get());
    } else if (tag == QLatin1String("header is none")) {
        // An object reference to nothing here, a Variant without a value in the next case: both
        // have to count as a missing recordset.
        header = com::Variant::nothing();
    } else if (tag == QLatin1String("funds lines are none")) {
        fundsLines = com::Variant();
    } else if (tag == QLatin1String("field missing")) {
        auto incomplete = ado::Recordset::create();
        for (const ado::FieldInfo& field : batch.lines->fieldInfos())
            if (field.name != QLatin1String("NroComprobante"))
                incomplete->appendField(field);
        incomplete->open();
        lines = incomplete;
    } else if (tag == QLatin1String("empty IdRecibo")) {
        batch.funds->setValueAt(0, 0, ado::FieldValue::null());
    } else if (tag == QLatin1String("amount not exact")) {
        // A header whose amount field holds floating point, as a foreign structure might.
        auto loose = ado::Recordset::create();
        for (ado::FieldInfo field : batch.header->fieldInfos()) {
            if (field.name == QLatin1String("Importe")) {
                field.type = ado::DataType::adDouble;
                field.definedSize = 8;
            }
            loose->appendField(field);
        }
        loose->open();
        // Copies both header records except for field 3, Importe, which becomes 100.5. That value
        // has an exact binary form, so the expected error is due to the floating-point type and
        // not to lost digits.
        for (int row = 0; row < 2; ++row) {
            loose->AddNew();
            for (int field = 0; field < loose->FieldCount(); ++field)
                loose->setValueAt(row, field,
                                  field == 3 ? ado::FieldValue(100.5)
                                             : batch.header->valueAt(row, field));
        }
        // With the first amount empty the error is expected in row 2: a null amount does not count
        // as an inexact one, and the check has to go on past it.
        loose->setValueAt(0, 3, ado::FieldValue::null());
        header = loose;
    }

    ledger::ReceiptComponent component;
    com::Variant result = com::Variant::nothing();
    try {
        component.IngresarRecibo(session, header, lines, funds, fundsLines, com::True, com::False,
                                 result);
        QFAIL("no error raised");
    } catch (const com::ComError& error) {
        QCOMPARE(error.description(), description);
    }
    // The out parameter has to stay as it was before the call, so that after an error the caller
    // holds no half-filled result.
    QVERIFY(result.isNothing());
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM receipts")), qint64(0));
    QCOMPARE(ledger.openAmount(QStringLiteral("FAC"), fac101), pesos(1000));
}

void TestLedgerReceipts::databaseFailurePartWayPostsNothing_data() {
    engineRows();
}

void TestLedgerReceipts::databaseFailurePartWayPostsNothing() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    // The third receipt's funds cannot be written: the two before it must not stay posted.
    ledger.refuseFundsAccount(QStringLiteral("ROTA"));
    Batch batch;
    batch.simple(1);
    batch.simple(2, fac102);
    batch.simple(3);
    Batch::set(*batch.funds, "Cuenta", QStringLiteral("ROTA"));
    const auto session = ledger.logOn();
    try {
        // A database fault does not become a rejected row, as a fault in the receipt's own data
        // does. It raises an error for the whole batch.
        enter(session, batch);
        QFAIL("the batch was posted");
    } catch (const com::ComError& error) {
        // The database's own reason, inside the operator's message.
        QVERIFY2(
            error.description().startsWith(QStringLiteral(
                "No se pudo registrar los fondos del recibo en la base de datos del sistema (")),
            qPrintable(error.description()));
        QVERIFY2(error.description().contains(QStringLiteral("disco lleno")),
                 qPrintable(error.description()));
    }
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM receipts")), qint64(0));
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM receipt_lines")), qint64(0));
    QCOMPARE(ledger.openAmount(QStringLiteral("FAC"), fac101), pesos(1000));
    // The counters have to roll back with the receipts. If the numbers given out in the failed run
    // were kept, the repeat below could not end with 0001-00000003.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT SUM(last_number) FROM receipt_counters")),
             qint64(0));

    // The same batch, once the fault is gone, posts with the first numbers.
    ledger.allowAllFunds();
    const QStringList rows = resultRows(enter(session, batch));
    QCOMPARE(rows.size(), 3);
    QVERIFY(rows.last().startsWith(QStringLiteral("3|0001-00000003|Ingresado|")));
}

// Runs on PostgreSQL because pg_terminate_backend makes the server end the connection. The
// connection is lost at three moments: while a batch is being written, while the session is idle,
// and during the commit. The parts build on each other, as numbers and record counts run on from
// one to the next.
void TestLedgerReceipts::droppedConnectionPartWayPostsNothing() {
    LEDGER_REQUIRE_ENGINE(Engine::PostgreSQL);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), Engine::PostgreSQL);
    // The server ends the connection while the third receipt's funds are written.
    ledger.db->execute(QStringLiteral(
        "CREATE FUNCTION drop_connection() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
        "NEW.account = 'CORTE' THEN PERFORM pg_terminate_backend(pg_backend_pid()); END IF; "
        "RETURN NEW; END $$"));
    // The trigger runs in the connection that inserts, so pg_backend_pid() there is the session's
    // connection. The fixture's own stays up and can read the tables afterwards.
    ledger.db->execute(QStringLiteral("CREATE TRIGGER drop_connection BEFORE INSERT ON "
                                      "receipt_funds FOR EACH ROW EXECUTE FUNCTION "
                                      "drop_connection()"));
    Batch batch;
    batch.simple(1);
    batch.simple(2, fac102);
    batch.simple(3);
    Batch::set(*batch.funds, "Cuenta", QStringLiteral("CORTE"));
    const auto session = ledger.logOn();
    try {
        enter(session, batch);
        QFAIL("no error raised");
    } catch (const com::ComError& error) {
        QVERIFY2(error.description().startsWith(
                     QStringLiteral("Se perdió la conexión con el servidor de la base de datos "
                                    "del sistema al registrar los fondos del recibo; no se "
                                    "registró nada y puede intentarlo de nuevo")),
                 qPrintable(error.description()));
    }
    // The server rolls back a transaction whose connection ends, so receipts 1 and 2 are gone, and
    // with them the numbers they took.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM receipts")), qint64(0));
    QCOMPARE(ledger.openAmount(QStringLiteral("FAC"), fac101), pesos(1000));
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT SUM(last_number) FROM receipt_counters")),
             qint64(0));

    // The same batch again, on the same session: the connection is opened anew.
    Batch::set(*batch.funds, "Cuenta", QStringLiteral("CAJA"));
    const QStringList rows = resultRows(enter(session, batch));
    QCOMPARE(rows.size(), 3);
    QVERIFY(rows.last().startsWith(QStringLiteral("3|0001-00000003|Ingresado|")));
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM receipts")), qint64(3));

    // A connection that the server ends while the session waits (a restart) is opened again
    // when the next batch starts, without a message.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) FROM "
                                          "pg_stat_activity WHERE datname = current_database() "
                                          "AND pid <> pg_backend_pid()")),
             qint64(1));
    // pg_terminate_backend only sends a signal. Waiting until the other connection has left
    // pg_stat_activity makes sure that the next batch meets a closed connection and not one about
    // to close.
    QTRY_COMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname "
                                              "= current_database() AND pid <> pg_backend_pid()")),
                 qint64(0));
    Batch next;
    next.simple(4, fac102);
    QCOMPARE(resultRows(enter(session, next)),
             QStringList{QStringLiteral("4|0001-00000004|Ingresado|Recibo ingresado.")});

    // Lost while the commit itself is under way, the outcome is not known to this side: the
    // message says so instead of promising that nothing was posted.
    ledger.db->execute(QStringLiteral("DROP TRIGGER drop_connection ON receipt_funds"));
    // Being deferred, this trigger runs at COMMIT and not at the INSERT. The batch's statements
    // have all succeeded by then, and the connection ends before the client gets an answer to its
    // commit.
    ledger.db->execute(QStringLiteral("CREATE CONSTRAINT TRIGGER drop_at_commit AFTER INSERT ON "
                                      "receipt_funds DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
                                      "EXECUTE FUNCTION drop_connection()"));
    Batch atCommit;
    atCommit.simple(5, fac102);
    Batch::set(*atCommit.funds, "Cuenta", QStringLiteral("CORTE"));
    try {
        enter(session, atCommit);
        QFAIL("no error raised");
    } catch (const com::ComError& error) {
        QVERIFY2(error.description().contains(QStringLiteral("no se sabe si quedó registrada")),
                 qPrintable(error.description()));
    }
    // Still 4: the commit was not complete when the connection ended, so the server rolled receipt
    // 5 back. The client cannot see this, which is why its message leaves the outcome open.
    QCOMPARE(ledger.scalar(QStringLiteral("SELECT COUNT(*) FROM receipts")), qint64(4));
}

// The fields are compared as a list, so their order counts too; code in these tests addresses some
// by position, such as 3 for Importe in the header. A size can be checked against the data:
// 0001-00000001 has 4 + 1 + 8 = 13 characters.
void TestLedgerReceipts::structures_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<int>("method");
    QTest::addColumn<QStringList>("fields"); // name:type:size, "*" marks a nullable field
    for (Engine engine : engines()) {
        row(engine, "Make_FacEncabezado")
            << 0
            << QStringList{"IdRecibo:adInteger:4", "Fecha:adDate:16", "Cliente:adVarWChar:10",
                           "Importe:adCurrency:8", "Observaciones:adVarWChar:120*"};
        row(engine, "Make_FacRenglones")
            << 1
            << QStringList{"IdRecibo:adInteger:4", "Renglon:adSmallInt:2",
                           "TipoComprobante:adVarWChar:3", "NroComprobante:adVarWChar:13",
                           "Importe:adCurrency:8"};
        row(engine, "Make_FondosEncabezado")
            << 2
            << QStringList{"IdRecibo:adInteger:4", "Cuenta:adVarWChar:10", "Importe:adCurrency:8"};
        row(engine, "Make_FondosRenglones")
            << 3 << QStringList{"IdRecibo:adInteger:4",    "Renglon:adSmallInt:2",
                                "TipoValor:adVarWChar:3",  "Banco:adVarWChar:30*",
                                "NroValor:adVarWChar:20*", "FechaValor:adDate:16*",
                                "Importe:adCurrency:8"};
        // Only NroRecibo may be null, which is how a rejected receipt shows that it has no number.
        // Mensaje takes 255 characters, so a long value quoted in full would leave no room for the
        // rest of the reason.
        row(engine, "result") << 4
                              << QStringList{"IdRecibo:adInteger:4", "NroRecibo:adVarWChar:13*",
                                             "Estado:adVarWChar:10", "Mensaje:adVarWChar:255"};
    }
}

void TestLedgerReceipts::structures() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QFETCH(int, method);
    QFETCH(QStringList, fields);

    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    std::shared_ptr<ado::Recordset> recordset;
    if (method < 4) {
        const auto session = ledger.logOn();
        ledger::ReceiptComponent component;
        com::Variant structure;
        const com::Boolean ok = method == 0   ? component.Make_FacEncabezado(session, structure)
                                : method == 1 ? component.Make_FacRenglones(session, structure)
                                : method == 2 ? component.Make_FondosEncabezado(session, structure)
                                              : component.Make_FondosRenglones(session, structure);
        QCOMPARE(ok, com::True);
        recordset = ado::toRecordset(structure);
    } else {
        // The result structure is reached by entering a receipt, so this case posts a small one
        // and expects one record, where the Make_ methods give none.
        Batch batch;
        batch.simple(1);
        recordset = enter(ledger.logOn(), batch);
    }
    QVERIFY(recordset && recordset->isOpen());
    QStringList actual;
    for (const ado::FieldInfo& field : recordset->fieldInfos()) {
        actual << QStringLiteral("%1:%2:%3%4")
                      .arg(field.name, ado::dataTypeName(field.type))
                      .arg(field.definedSize)
                      .arg(field.isNullable() ? QStringLiteral("*") : QString());
        // Required of each field and so not part of the compared text: without this bit a caller
        // could not fill in the structure.
        QVERIFY(field.attributes & ado::adFldUpdatable);
    }
    QCOMPARE(actual, fields);
    QCOMPARE(recordset->RecordCount(), method < 4 ? 0 : 1);
}

void TestLedgerReceipts::structuresNeedAnOpenSession_data() {
    engineRows();
}

void TestLedgerReceipts::structuresNeedAnOpenSession() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    const std::shared_ptr<session::LogOn> session = ledger.logOn();
    session->LogOff();
    ledger::ReceiptComponent component;
    // One pass without a session object and one with an object that is logged off. Both must give
    // the same message and leave the Variant empty.
    for (const std::shared_ptr<session::LogOn>& s : {std::shared_ptr<session::LogOn>(), session}) {
        com::Variant structure;
        try {
            component.Make_FondosRenglones(s, structure);
            QFAIL("no error raised");
        } catch (const com::ComError& error) {
            QCOMPARE(error.description(), ledger::ReceiptComponent::noSession);
        }
        QVERIFY(structure.isEmpty());
    }
}

// The class is declared in this source file, so its moc output is included after it; without that
// the members Q_OBJECT declares would stay undefined. The guiless main creates a QCoreApplication,
// so the tests need no display.
QTEST_GUILESS_MAIN(TestLedgerReceipts)
#include "tst_ledger_receipts.moc"
