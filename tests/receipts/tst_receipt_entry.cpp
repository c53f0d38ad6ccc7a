/*
 * Clicks CmdIngRecibos once per data row against a scripted component, then checks what the
 * component was given and what the window holds afterwards. Each row pairs a Setup, which changes
 * the script before the click, with the expected options, messages and result rows. The script is
 * shared by the test, the provider and the object made for the call, so its records outlive that
 * object and can be read afterwards. Input record sets and an earlier result are placed first, so
 * the checks can tell what was kept from what was replaced.
 */
#include "ScriptedRecibos.h"

#include "ado/Recordset.h"
#include "com/ComponentRegistry.h"
#include "widgets/DataControl.h"
#include "window/frmRecibos.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <functional>
#include <memory>

using receipts::testing::CountingObject;
using receipts::testing::FakeSession;
using receipts::testing::makeRecordset;
using receipts::testing::RecibosScript;
using receipts::testing::ScriptedRecibosProvider;
using receipts::testing::toRecordsetDescription;

namespace {

// How a case prepares the component.
using Setup = std::function<void(RecibosScript& script)>;

// Wraps an error description the way the window is expected to report it: "El cliente 12 no
// existe" becomes "Fallo el ingreso de Recibos (El cliente 12 no existe)".
QString trap(const QString& description) {
    return QStringLiteral("Fallo el ingreso de Recibos (") + description + QLatin1Char(')');
}

// Provokes the error to get its text, so the expected message follows the platform's own wording.
// If nothing is raised, the marker text comes back and cannot match a real message.
QString toObjectDescription(const com::Variant& value) {
    try {
        value.toObject();
    } catch (const com::ComError& error) {
        return error.description();
    }
    return QStringLiteral("<toObject raised nothing>");
}

// The function is copied into the Setup because the row runs after entry_data has returned. It is
// called only when IngresarRecibo answers, so a record set built inside it is new for that call.
Setup leaves(std::function<com::Variant()> value) {
    return [value](RecibosScript& script) { script.entry.value = value; };
}

} // namespace

// Lets QTest store a Setup in a data column and QFETCH read it back by type.
Q_DECLARE_METATYPE(Setup)

class TestReceiptEntry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this after each row, even a failed one, so a provider cannot stay registered into
    // the "no component registered" row.
    void cleanup() { com::clearProviders(); }
    void entry_data();
    void entry();
};

void TestReceiptEntry::entry_data() {
    QTest::addColumn<int>("exportedBox"); // Qt::CheckState of ChkExportado
    QTest::addColumn<int>("onAccountBox");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("emptySource"); // the input data source that holds none, or -1
    // The options are compared as integers: -1 for a ticked box, 0 for a clear one.
    QTest::addColumn<int>("exportedOption");
    QTest::addColumn<int>("onAccountOption");
    // False when the click must fail before IngresarRecibo is reached; the script's call list must
    // then be empty.
    QTest::addColumn<bool>("called");
    QTest::addColumn<int>("shownRows"); // rows of the result placed in AdodcResult; -1: unchanged
    QTest::addColumn<QStringList>("messages");

    const int clear = Qt::Unchecked;
    const int ticked = Qt::Checked;
    const int partly = Qt::PartiallyChecked;
    // With entry.value unset the result argument stays none, which must leave the earlier result
    // in place without a message.
    const Setup none = [](RecibosScript&) {};
    const QStringList quiet;

    QTest::newRow("both clear, none left")
        << clear << clear << true << none << -1 << 0 << 0 << true << -1 << quiet;
    QTest::newRow("both ticked") << ticked << ticked << true << none << -1 << -1 << -1 << true << -1
                                 << quiet;
    QTest::newRow("only on account")
        << clear << ticked << true << none << -1 << 0 << -1 << true << -1 << quiet;
    QTest::newRow("only exported")
        << ticked << clear << true << none << -1 << -1 << 0 << true << -1 << quiet;
    // Expects -1 for the third check state too, so comparing the box with Qt::Checked alone would
    // fail this row.
    QTest::newRow("partly checked counts")
        << partly << clear << true << none << -1 << -1 << 0 << true << -1 << quiet;

    QTest::newRow("3 rows") << clear << clear << true
                            << leaves([] { return com::Variant(makeRecordset("Numero", 3)); }) << -1
                            << 0 << 0 << true << 3 << quiet;
    // An empty record set is a valid answer: no message, and the earlier result stays.
    QTest::newRow("0 rows") << clear << clear << true
                            << leaves([] { return com::Variant(makeRecordset("Numero", 0)); }) << -1
                            << 0 << 0 << true << -1 << quiet;
    // CountingObject is no record set, yet no message is expected: a count below 1 has to end the
    // matter before any conversion is tried.
    QTest::newRow("count -1") << clear << clear << true << leaves([] {
        return com::Variant(std::make_shared<CountingObject>(-1));
    }) << -1 << 0 << 0 << true << -1
                              << quiet;
    // Empty is no record set, unlike none.
    QTest::newRow("left empty") << clear << clear << true << leaves([] { return com::Variant(); })
                                << -1 << 0 << 0 << true << -1
                                << QStringList{trap(toRecordsetDescription(
                                       com::Variant(std::make_shared<com::Object>())))};

    QTest::newRow("no RecordCount")
        << clear << clear << true
        << leaves([] { return com::Variant(std::make_shared<com::Object>()); }) << -1 << 0 << 0
        << true << -1
        << QStringList{trap(QStringLiteral("El objeto no admite la propiedad RecordCount."))};
    // With a count of 3 the same kind of object gets past the row count, and taking it as a record
    // set then raises.
    const com::Variant counted(std::make_shared<CountingObject>(3));
    QTest::newRow("counts rows but is no record set")
        << clear << clear << true << leaves([counted] { return counted; }) << -1 << 0 << 0 << true
        << -1 << QStringList{trap(toRecordsetDescription(counted))};
    // A number fails a step earlier, when it is taken as an object, hence the other description
    // helper.
    const com::Variant number(std::int64_t{7});
    QTest::newRow("a number") << clear << clear << true << leaves([number] { return number; }) << -1
                              << 0 << 0 << true << -1
                              << QStringList{trap(toObjectDescription(number))};

    // The options are still checked here, because the script records the call before it throws.
    QTest::newRow("IngresarRecibo raises")
        << ticked << clear << true << Setup([](RecibosScript& script) {
               script.entry.raise = QStringLiteral("El cliente 12 no existe");
           })
        << -1 << -1 << 0 << true << -1
        << QStringList{trap(QStringLiteral("El cliente 12 no existe"))};
    QTest::newRow("no component registered")
        << clear << clear << false << none << -1 << 0 << 0 << false << -1
        << QStringList{trap(QStringLiteral(
               "No hay ningún componente registrado para la clase \"Kelmor_GV.Recibos\"."))};
    // The object is made and then refused, so created is 1 while the call list stays empty; it
    // must still be released.
    QTest::newRow("object without IComprobantes")
        << clear << clear << true
        << Setup([](RecibosScript& script) { script.offersInterface = false; }) << -1 << 0 << 0
        << false << -1
        << QStringList{trap(QStringLiteral("El objeto no admite la interfaz IComprobantes."))};

    // Leaves out one input at a time. The missing one must reach the component as none and must
    // not stop the entry, whose single result row is still shown.
    for (int source = 0; source < 4; ++source) {
        QTest::addRow("input %d holds none", source) << clear << clear << true << leaves([] {
            return com::Variant(makeRecordset("Numero", 1));
        }) << source << 0 << 0 << true << 1 << quiet;
    }
}

void TestReceiptEntry::entry() {
    QFETCH(int, exportedBox);
    QFETCH(int, onAccountBox);
    QFETCH(bool, registered);
    QFETCH(Setup, setup);
    QFETCH(int, emptySource);
    QFETCH(int, exportedOption);
    QFETCH(int, onAccountOption);
    QFETCH(bool, called);
    QFETCH(int, shownRows);
    QFETCH(QStringList, messages);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    frmRecibos window(dir.path());
    QStringList shown;
    window.setMessageHandler([&shown](const QString& text) { shown.append(text); });
    window.Session = std::make_shared<FakeSession>();
    // Same order as the arguments of IngresarRecibo, so index i here matches inputs[i] in the
    // recorded call.
    const std::array<widgets::DataControl*, 4> sources{window.AdodcRecEnc, window.AdodcRecRen,
                                                       window.AdodcFonEnc, window.AdodcFonRen};
    std::array<std::shared_ptr<ado::Recordset>, 4> inputs;
    // Each input gets its own field name and row count, Campo0 with 1 row up to Campo3 with 4; the
    // left-out source is given a null pointer.
    for (int i = 0; i < 4; ++i) {
        if (i != emptySource)
            inputs[i] = makeRecordset(QStringLiteral("Campo%1").arg(i), i + 1);
        sources[i]->setRecordset(inputs[i]);
    }
    // The result of an earlier entry, kept unless a result with rows replaces it.
    const auto earlier = makeRecordset(QStringLiteral("Anterior"), 2);
    window.AdodcResult->setRecordset(earlier);
    window.ChkExportado->setCheckState(Qt::CheckState(exportedBox));
    window.ChkACuenta->setCheckState(Qt::CheckState(onAccountBox));
    // Starts away from tab 4, so ending there proves that the click changed the tab, on failure as
    // well as success.
    window.SSTabRecibos->setCurrentIndex(0);

    auto script = std::make_shared<RecibosScript>();
    setup(*script);
    if (registered)
        com::registerProvider(std::make_shared<ScriptedRecibosProvider>(script));

    window.CmdIngRecibos_Click();

    QCOMPARE(shown, messages);
    QCOMPARE(window.SSTabRecibos->currentIndex(), 4);
    QCOMPARE(script->created, registered ? 1 : 0);
    // Holds on the error paths too: an object that was made must be gone once the click returns.
    QCOMPARE(script->alive(), 0);
    QCOMPARE(script->calls, called ? QStringList{QStringLiteral("IngresarRecibo")} : QStringList());
    if (called) {
        const receipts::testing::EntryCall& call = script->entries.at(0);
        QCOMPARE(call.session, window.Session);
        for (int i = 0; i < 4; ++i) {
            if (i == emptySource) {
                QVERIFY(call.inputs[i].isNothing());
            } else {
                // The very record set of the data source, not a copy.
                QCOMPARE(call.inputs[i].toObject().get(),
                         static_cast<com::Object*>(inputs[i].get()));
            }
        }
        QCOMPARE(int(call.exportedOption), exportedOption);
        QCOMPARE(int(call.onAccountOption), onAccountOption);
        QVERIFY2(call.resultOnEntry.isNothing(), "the result argument is none on entry");
    }
    // The input data sources keep their record sets.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(sources[i]->Recordset(), inputs[i]);

    const std::shared_ptr<ado::Recordset> result = window.AdodcResult->Recordset();
    if (shownRows < 0) {
        QCOMPARE(result, earlier);
    } else {
        // resultsLeft keeps the value the component left, so equality here means the window holds
        // that same record set.
        QCOMPARE(result, ado::toRecordset(script->resultsLeft.at(0))); // shared, not copied
        QCOMPARE(result->RecordCount(), shownRows);
        QVERIFY(result != earlier);
        if (QAbstractItemModel* model = window.DGrResult->model())
            QCOMPARE(model->rowCount(), shownRows);
    }
}

QTEST_MAIN(TestReceiptEntry)
#include "tst_receipt_entry.moc"
