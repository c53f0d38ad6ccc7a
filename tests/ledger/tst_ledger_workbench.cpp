#include "DemoLedger.h"
#include "LedgerFixture.h"
#include "LedgerProvider.h"
#include "com/ComponentRegistry.h"
#include "widgets/DataControl.h"
#include "window/frmRecibos.h"

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace ledgertest;

namespace {

// Types a row into a record set as the grid leaves it: a new row, its values by field name.
void addRow(const std::shared_ptr<ado::Recordset>& rs,
            std::initializer_list<std::pair<const char*, ado::FieldValue>> values) {
    QVERIFY(rs);
    rs->AddNew();
    for (const auto& [field, value] : values)
        Batch::set(*rs, field, value);
}

} // namespace

class TestLedgerWorkbench : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstReceiptFromLogonToResult_data();
    void firstReceiptFromLogonToResult();
};

void TestLedgerWorkbench::firstReceiptFromLogonToResult_data() {
    engineRows();
}

void TestLedgerWorkbench::firstReceiptFromLogonToResult() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    // The demo ledger of the README's walk-through, with the cheapest password hashes.
    QTemporaryDir dir;
    std::unique_ptr<ScratchDatabase> server;
    ledger::Settings settings;
    if (engine == Engine::PostgreSQL) {
        server = std::make_unique<ScratchDatabase>();
        settings.databasePath = server->uri;
    } else {
        settings.databasePath = dir.filePath(QStringLiteral("ledger.sqlite"));
    }
    settings.hashCost = ledger::HashCost::minimum();
    ledger::Database db(settings, ledger::Database::OpenMode::CreateFile);
    {
        ledger::WriteTransaction transaction(db);
        db.createSchema();
        ledger::DemoLedger::create(db, password);
        transaction.commit();
    }
    const auto provider = std::make_shared<ledger::LedgerProvider>(settings);
    com::registerProvider(provider);
    const auto unregister = qScopeGuard([&] { com::unregisterProvider(provider); });

    QStringList messages;
    QStringList questions;
    frmRecibos window(dir.path());
    window.setMessageHandler([&](const QString& text) { messages << text; });
    window.setQuestionHandler([&](const QString& text) {
        questions << text;
        return false;
    });
    window.Form_Load();
    messages.clear(); // the structure files do not exist yet

    // The logon boxes come up with "Supervisor" and "Empresa Ejemplo".
    window.TxtPswd->setText(password);
    window.CmdLogueo_Click();
    // The store reports the missing structure files; the rebuild that follows reports nothing.
    QCOMPARE(messages.size(), 4);
    QCOMPARE(messages.filter(QStringLiteral("No existe ")).size(), 4);
    messages.clear();
    QVERIFY(window.Session);
    QVERIFY(window.Frame2->isEnabled());
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("RecEnc_Str.xml"))));

    const ado::DateTime today{2026, 12, 22, 0, 0, 0, 0};
    addRow(window.AdodcRecEnc->Recordset(), {{"IdRecibo", 1},
                                             {"Fecha", today},
                                             {"Cliente", "C0001"},
                                             {"Importe", ado::Currency{pesos(1500)}}});
    addRow(window.AdodcRecRen->Recordset(), {{"IdRecibo", 1},
                                             {"Renglon", 1},
                                             {"TipoComprobante", "FAC"},
                                             {"NroComprobante", "0001-00000101"},
                                             {"Importe", ado::Currency{pesos(1500)}}});
    addRow(window.AdodcFonEnc->Recordset(),
           {{"IdRecibo", 1}, {"Cuenta", "CAJA"}, {"Importe", ado::Currency{pesos(1500)}}});
    addRow(window.AdodcFonRen->Recordset(), {{"IdRecibo", 1},
                                             {"Renglon", 1},
                                             {"TipoValor", "EFE"},
                                             {"Importe", ado::Currency{pesos(1000)}}});
    addRow(window.AdodcFonRen->Recordset(), {{"IdRecibo", 1},
                                             {"Renglon", 2},
                                             {"TipoValor", "CHQ"},
                                             {"Banco", "Banco Nación"},
                                             {"NroValor", "12345678"},
                                             {"FechaValor", today},
                                             {"Importe", ado::Currency{pesos(500)}}});
    // A double click on "&Ingresar Recibo", as an operator gives it: the second click finds the
    // same record sets already entered and asks; No enters nothing more.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // What a double click brings: press, release, then the second press as a double click.
    QTest::mouseClick(window.CmdIngRecibos, Qt::LeftButton);
    QTest::mouseDClick(window.CmdIngRecibos, Qt::LeftButton);
    QTest::mouseRelease(window.CmdIngRecibos, Qt::LeftButton);
    QCoreApplication::processEvents();

    QCOMPARE(messages, QStringList());
    QCOMPARE(questions, QStringList{QStringLiteral("Estos recibos ya fueron ingresados "
                                                   "(0001-00000001). ¿Ingresarlos otra vez?")});
    QSqlQuery count(db.connection());
    QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM receipts")) && count.next());
    QCOMPARE(count.value(0).toInt(), 1);
    QCOMPARE(window.SSTabRecibos->currentIndex(), 4);
    QCOMPARE(resultRows(window.AdodcResult->Recordset()),
             QStringList{QStringLiteral("1|0001-00000001|Ingresado|Recibo ingresado.")});
    QSqlQuery open(db.connection());
    QVERIFY(open.exec(QStringLiteral("SELECT open_amount FROM invoices WHERE number = "
                                     "'0001-00000101' AND kind = 'FAC'")) &&
            open.next());
    QCOMPARE(open.value(0).toLongLong(), 0);

    // The picture of the result page in the README comes from here.
    const QByteArray screenshot = qgetenv("LEDGER_SCREENSHOT");
    if (!screenshot.isEmpty() && engine == Engine::SQLite) {
        QVERIFY(window.grab().save(QString::fromLocal8Bit(screenshot)));
    }
}

QTEST_MAIN(TestLedgerWorkbench)
#include "tst_ledger_workbench.moc"
