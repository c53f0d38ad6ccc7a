/*
 * Runs a receipt through the ledger's plug-in: the catalog finds one provider, which creates the
 * log-on object and the receipts component by class id, and each is then used through a queried
 * interface. The log-on object is passed to every receipts call as the open session, so logging on
 * has to come first. One receipt is entered and checked in the result rows and in the database,
 * and after log-off the component must refuse another call.
 */
#include "IComprobantes.h"
#include "LedgerFixture.h"
#include "com/PluginCatalog.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ledgertest;

class TestLedgerPlugin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void logOnAndEnterThroughThePlugin_data();
    void logOnAndEnterThroughThePlugin();
};

void TestLedgerPlugin::logOnAndEnterThroughThePlugin_data() {
    engineRows();
}

void TestLedgerPlugin::logOnAndEnterThroughThePlugin() {
    QFETCH(Engine, engine);
    LEDGER_REQUIRE_ENGINE(engine);
    QTemporaryDir dir;
    LedgerFixture ledger(dir.path(), engine);
    // The plug-in finds its database as the workbench's does: through the environment.
    qputenv("LEDGER_DATABASE", ledger.settings.databasePath.toLocal8Bit());

    com::PluginCatalog catalog(QStringLiteral(LEDGER_PLUGIN_DIR));
    const auto provider = catalog.providerFor(QString::fromLatin1(session::LogOnClassId));
    QVERIFY(provider);
    // Both class ids have to lead to the same provider, because the one found above creates both
    // objects below.
    QCOMPARE(catalog.providerFor(QString::fromLatin1(receipts::RecibosClassId)), provider);

    const auto logOnObject = provider->createObject(QString::fromLatin1(session::LogOnClassId));
    const auto logOn = com::queryInterface<session::LogOn>(logOnObject);
    QString message;
    QCOMPARE(logOn->LogOnUser(QStringLiteral("Supervisor"), password, company,
                              QStringLiteral("Demo Kelmor"), message),
             com::True);

    const auto receiptObject =
        provider->createObject(QString::fromLatin1(receipts::RecibosClassId));
    const auto comprobantes = com::queryInterface<receipts::IComprobantes>(receiptObject);
    com::Variant structure;
    QCOMPARE(comprobantes->Make_FacRenglones(logOn, structure), com::True);
    QCOMPARE(ado::toRecordset(structure)->fieldInfo(3).name, QStringLiteral("NroComprobante"));

    Batch batch;
    batch.simple(1);
    com::Variant result = com::Variant::nothing();
    comprobantes->IngresarRecibo(logOn, batch.header, batch.lines, batch.funds, batch.fundsLines,
                                 com::False, com::False, result);
    QCOMPARE(resultRows(ado::toRecordset(result)),
             QStringList{QStringLiteral("1|0001-00000001|Ingresado|Recibo ingresado.")});
    QCOMPARE(ado::toRecordset(result)->property(QStringLiteral("RecordCount")).toInt64(), 1);
    // The invoice starts with 1000 open and the receipt pays 100, hence 900: the plug-in has
    // posted to the fixture's database.
    QCOMPARE(ledger.openAmount(QStringLiteral("FAC"), QStringLiteral("0001-00000101")), pesos(900));

    logOn->LogOff();
    QVERIFY_THROWS_EXCEPTION(com::ComError, comprobantes->Make_FacRenglones(logOn, structure));
}

QTEST_GUILESS_MAIN(TestLedgerPlugin)
#include "tst_ledger_plugin.moc"
