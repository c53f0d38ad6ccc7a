/*
 * Tests the component registry, objects, variants and Booleans, first with in-process providers
 * made from functions, then with real plug-in libraries in the components folder. Most registry
 * tests go through com::CreateObject; raisedDescription turns a raised ComError into text to
 * compare, and isMapped reads the process's memory map to see whether a library was loaded.
 * Registered providers are shared by the whole process, so cleanup() empties the list after each
 * test. Loading is process-wide too, which makes order matter: pluginFromTheComponentsFolder must
 * find its library not yet mapped.
 */
#include "com/Boolean.h"
#include "com/ComError.h"
#include "com/ComponentRegistry.h"
#include "com/Object.h"
#include "com/Variant.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

class ISample {
public:
    // SampleObject compares the identifier asked for with this one by its characters, not by its
    // address.
    static constexpr const char* IID = "ISample";
    virtual ~ISample() = default;
    virtual int value() const = 0;
};

// An object that implements ISample and counts how many of its kind are alive.
class SampleObject : public com::Object, public ISample {
public:
    explicit SampleObject(int value)
        : value_(value) {
        ++alive;
    }
    ~SampleObject() override { --alive; }
    void* queryInterface(const char* iid) override {
        // The cast picks the ISample part, which lies at its own address beside the com::Object
        // part. A void* carries no type, so the adjustment has to be made here, before the pointer
        // is handed out.
        if (qstrcmp(iid, ISample::IID) == 0)
            return static_cast<ISample*>(this);
        return nullptr;
    }
    int value() const override { return value_; }
    // Raised by the constructor and lowered by the destructor, so a reference that something still
    // holds after a test shows up as a count above 0 in cleanup().
    static inline int alive = 0;

private:
    int value_;
};

// Answers for a list of identifiers by running one function, whatever identifier is asked for. The
// function's result passes through untouched, null or exception included, which lets tests feed
// failures to the registry.
class FunctionProvider : public com::ComponentProvider {
public:
    FunctionProvider(QStringList ids, std::function<std::shared_ptr<com::Object>()> make)
        : ids_(std::move(ids))
        , make_(std::move(make)) {}
    QStringList classIds() const override { return ids_; }
    std::shared_ptr<com::Object> createObject(const QString&) override { return make_(); }

private:
    QStringList ids_;
    std::function<std::shared_ptr<com::Object>()> make_;
};

// Every call of the provider makes a new SampleObject with the value, so the value read back tells
// which provider answered.
std::shared_ptr<FunctionProvider> sampleProvider(const QString& id, int value) {
    return std::make_shared<FunctionProvider>(
        QStringList{id}, [value] { return std::make_shared<SampleObject>(value); });
}

// When nothing is raised the result starts with '<', so a test that only needs to know that
// something was raised checks the first character. Exceptions other than ComError pass through to
// the test.
QString raisedDescription(const std::function<void()>& call) {
    try {
        call();
    } catch (const com::ComError& error) {
        return error.description();
    }
    return QStringLiteral("<nothing raised>");
}

// Whether a library of that file name is mapped into this process.
bool isMapped(const QString& fileName) {
    // Linux lists the mapped files here with their full paths. Where the list cannot be opened the
    // answer is false.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // The slash in front anchors the start of the file name: "libecho.so" does not match a mapped
    // "/lib/myecho/otherlibecho.so".
    return QString::fromLocal8Bit(maps.readAll()).contains(QLatin1Char('/') + fileName);
}

} // namespace

class TestCom : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after every test function and every data row. The providers go first, so
    // that nothing they hold can still count as alive.
    void cleanup() {
        com::clearProviders();
        QCOMPARE(SampleObject::alive, 0);
    }

    void unknownClassIdRaisesNamingIt_data() {
        QTest::addColumn<QString>("classId");
        QTest::newRow("receipts") << QStringLiteral("Kelmor_GV.Recibos");
        QTest::newRow("unknown") << QStringLiteral("Nadie.Nada");
        // An empty identifier gets the same message as an unknown one, with nothing between its
        // quotes.
        QTest::newRow("empty") << QString();
    }
    void unknownClassIdRaisesNamingIt() {
        QFETCH(QString, classId);
        // With an unrelated provider present, the lookup has to reject a candidate instead of
        // merely finding the list empty.
        com::registerProvider(sampleProvider(QStringLiteral("Other.Class"), 1));
        QCOMPARE(raisedDescription([&] { com::CreateObject(classId); }),
                 QStringLiteral("No hay ningún componente registrado para la clase \"%1\".")
                     .arg(classId));
    }

    // Two providers declare the same class with the values 1 and 2, so each value read shows which
    // of them is in front at that step.
    void registeredProvidersAnswer() {
        auto first = sampleProvider(QStringLiteral("Sample.Class"), 1);
        auto second = sampleProvider(QStringLiteral("Sample.Class"), 2);
        com::registerProvider(first);
        // A null provider must leave the list usable: the lookups below still answer 1.
        com::registerProvider(nullptr);
        auto value = [](const QString& id) {
            return com::queryInterface<ISample>(com::CreateObject(id))->value();
        };
        QCOMPARE(value(QStringLiteral("Sample.Class")), 1);
        // Class identifiers are matched regardless of letter case.
        QCOMPARE(value(QStringLiteral("sample.CLASS")), 1);

        com::registerProvider(second);
        QCOMPARE(value(QStringLiteral("Sample.Class")), 2); // the last registered wins
        com::registerProvider(first);                       // already known: no change of order
        QCOMPARE(value(QStringLiteral("Sample.Class")), 2);

        // Removing the provider in front uncovers the earlier one, so the value goes back from 2
        // to 1.
        com::unregisterProvider(second);
        QCOMPARE(value(QStringLiteral("Sample.Class")), 1);
        com::unregisterProvider(first);
        QVERIFY(raisedDescription([] {
                    com::CreateObject(QStringLiteral("Sample.Class"));
                }).contains(QLatin1String("\"Sample.Class\"")));
    }

    void providerFailuresReachTheCaller() {
        com::registerProvider(std::make_shared<FunctionProvider>(
            QStringList{QStringLiteral("Broken.Class")}, []() -> std::shared_ptr<com::Object> {
                // The provider's own error must arrive with its text unchanged, not replaced by
                // the registry's message.
                throw com::ComError(QStringLiteral("Licencia vencida"));
            }));
        // This provider declares the class but makes no object. The caller must get an error
        // naming the class, not a null object to trip over later.
        com::registerProvider(std::make_shared<FunctionProvider>(
            QStringList{QStringLiteral("Null.Class")}, [] { return nullptr; }));
        QCOMPARE(raisedDescription([] { com::CreateObject(QStringLiteral("Broken.Class")); }),
                 QStringLiteral("Licencia vencida"));
        QVERIFY(raisedDescription([] {
                    com::CreateObject(QStringLiteral("Null.Class"));
                }).contains(QLatin1String("\"Null.Class\"")));
    }

    void interfacesShareTheObject() {
        std::shared_ptr<com::Object> object = std::make_shared<SampleObject>(7);
        std::shared_ptr<ISample> sample = com::queryInterface<ISample>(object);
        QCOMPARE(sample->value(), 7);
        object.reset();
        QCOMPARE(SampleObject::alive, 1); // the interface keeps the object alive
        sample.reset();
        QCOMPARE(SampleObject::alive, 0);

        // No object gives no interface and raises nothing; an object that lacks the interface
        // raises, as the check below shows.
        QVERIFY(!com::queryInterface<ISample>(nullptr));
        const auto plain = std::make_shared<com::Object>();
        QCOMPARE(raisedDescription([&] { com::queryInterface<ISample>(plain); }),
                 QStringLiteral("El objeto no admite la interfaz ISample."));
    }

    void variantKinds() {
        const com::Variant empty;
        QVERIFY(empty.isEmpty() && !empty.isNothing() && !empty.isObject());
        // Empty and Nothing are different kinds, yet both give a null object. The integer further
        // down raises instead.
        QVERIFY(!empty.toObject());

        const com::Variant none = com::Variant::nothing();
        QVERIFY(none.isNothing() && !none.isEmpty());
        QVERIFY(!none.toObject());
        // A null object pointer is stored as Nothing, not as an object that happens to be null.
        QVERIFY(com::Variant(std::shared_ptr<com::Object>()).isNothing());
        QVERIFY(none != empty);

        auto object = std::make_shared<SampleObject>(3);
        const com::Variant held(object);
        QVERIFY(held.isObject());
        QCOMPARE(held.toObject().get(), static_cast<com::Object*>(object.get()));
        QCOMPARE(object.use_count(), 2); // a variant shares the reference, it copies nothing

        QCOMPARE(com::Variant(std::int64_t{-1}).toInt64(), -1);
        // The fraction is cut off, not rounded: 2.9 gives 2, not 3.
        QCOMPARE(com::Variant(2.9).toInt64(), 2);
        QCOMPARE(com::Variant(QStringLiteral("x")).toString(), QStringLiteral("x"));
        QVERIFY(!raisedDescription([] {
                     com::Variant(std::int64_t{4}).toObject();
                 }).startsWith(QLatin1Char('<')));
        // Text is not converted to a number, even when it consists of digits only.
        QVERIFY(!raisedDescription([] {
                     com::Variant(QStringLiteral("4")).toInt64();
                 }).startsWith(QLatin1Char('<')));
    }

    void propertyByNameRaisesWhenAbsent() {
        // SampleObject has no property() of its own, so the answer checked here is the base
        // class's.
        const SampleObject object(1);
        QCOMPARE(raisedDescription([&] { object.property(QStringLiteral("RecordCount")); }),
                 QStringLiteral("El objeto no admite la propiedad RecordCount."));
    }

    void onlyExactlyTrueCounts_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("counts");
        QTest::newRow("True") << -1 << true;
        QTest::newRow("False") << 0 << false;
        QTest::newRow("one") << 1 << false;
        QTest::newRow("two") << 2 << false;
        QTest::newRow("minus two") << -2 << false;
        // The lowest value that fits in the two bytes of a com::Boolean.
        QTest::newRow("min") << -32768 << false;
    }
    void onlyExactlyTrueCounts() {
        QFETCH(int, value);
        QFETCH(bool, counts);
        // Only -1 counts as true. 1, 2 and -2 do not, although C++ would take any value other than
        // 0 as true.
        QCOMPARE(com::isTrue(static_cast<com::Boolean>(value)), counts);
        QCOMPARE(com::toBoolean(true), com::Boolean(-1));
        QCOMPARE(com::toBoolean(false), com::Boolean(0));
        QCOMPARE(sizeof(com::Boolean), std::size_t(2));
    }

    // Runs before anything else asks the registry for a plug-in's class identifier.
    void pluginFromTheComponentsFolder() {
        const QString fileName = QStringLiteral(TEST_PLUGIN_FILE_NAME);
        QVERIFY2(QFileInfo::exists(com::ComponentRegistry::componentFolder() + fileName),
                 "the test plug-in is built into the components folder beside the tests");
        QVERIFY(!isMapped(fileName));

        // Reading the folder's metadata loads nothing.
        QVERIFY(!raisedDescription([] {
                     // No component declares this class, so the registry has to go through what
                     // the folder offers before it raises.
                     com::CreateObject(QStringLiteral("Nadie.Nada"));
                 }).startsWith(QLatin1Char('<')));
        QVERIFY(!isMapped(fileName));

        // The lazily bound plug-in that also declares the class is passed over, and said so once.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral(
                              "^No se pudo cargar el componente \".*libcom_lazyplugin.*\" para la "
                              "clase \"WorkbenchTest.Echo\" .*workbenchTestMissingFunction")));
        // This call loads the library. The warning announced above must come before the test ends,
        // because Qt Test fails a test whose expected message never arrives.
        const std::shared_ptr<com::Object> echo =
            com::CreateObject(QStringLiteral("WorkbenchTest.Echo"));
        QVERIFY(isMapped(fileName));
        QCOMPARE(echo->property(QStringLiteral("Origin")).toString(), QStringLiteral("components"));
        QCOMPARE(raisedDescription([&] { echo->property(QStringLiteral("RecordCount")); }),
                 QStringLiteral("El objeto no admite la propiedad RecordCount."));

        // An in-process provider stands in for the plug-in, and the plug-in answers again after.
        com::registerProvider(sampleProvider(QStringLiteral("WorkbenchTest.Echo"), 5));
        QCOMPARE(
            com::queryInterface<ISample>(com::CreateObject(QStringLiteral("WorkbenchTest.Echo")))
                ->value(),
            5);
        com::clearProviders();
        QCOMPARE(com::CreateObject(QStringLiteral("WorkbenchTest.Echo"))
                     ->property(QStringLiteral("Origin"))
                     .toString(),
                 QStringLiteral("components"));
    }

    // A plug-in that cannot be used is reported when its class is asked for, and the process
    // and the other plug-ins of the folder carry on.
    void pluginThatCannotBeUsed_data() {
        // The second column lists fragments that must all appear in the error, so the loader's own
        // wording around them is free to vary.
        QTest::addColumn<QString>("classId");
        QTest::addColumn<QStringList>("described");
        QTest::newRow("missing data symbol")
            << QStringLiteral("WorkbenchTest.Broken")
            << QStringList{"No se pudo cargar el componente", "\"WorkbenchTest.Broken\""};
        QTest::newRow("missing function")
            << QStringLiteral("WorkbenchTest.Lazy")
            << QStringList{"No se pudo cargar el componente", "\"WorkbenchTest.Lazy\"",
                           "workbenchTestMissingFunction"};
        // Neither library wins when two declare one identifier; the message must name the class
        // and carry the paths set by the build.
        QTest::newRow("class identifier declared twice")
            << QStringLiteral("WorkbenchTest.Twin")
            << QStringList{QStringLiteral("El identificador de clase \"WorkbenchTest.Twin\" lo "
                                          "declaran dos componentes: %1.")
                               .arg(QStringLiteral(TWIN_PLUGIN_PATHS))};
    }
    void pluginThatCannotBeUsed() {
        QFETCH(QString, classId);
        QFETCH(QStringList, described);
        // The second attempt must describe the failure as fully as the first, even though the
        // registry has already met it.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QString description = raisedDescription([&] { com::CreateObject(classId); });
            for (const QString& part : described)
                QVERIFY2(description.contains(part), qPrintable(description));
        }
        // The lazily bound plug-in also declares this class: the one that loads answers.
        QCOMPARE(com::CreateObject(QStringLiteral("WorkbenchTest.Echo"))
                     ->property(QStringLiteral("Origin"))
                     .toString(),
                 QStringLiteral("components"));
    }

    void pluginsElsewhereAreIgnored() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString stray = dir.filePath(QFileInfo(QStringLiteral(STRAY_PLUGIN_PATH)).fileName());
        QVERIFY(QFile::copy(QStringLiteral(STRAY_PLUGIN_PATH), stray));
        // The current folder and Qt's library paths both point to the copy for a while, two places
        // where a plug-in search could pick it up.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        QCoreApplication::addLibraryPath(dir.path());

        // The result is kept and compared only after both settings are restored: a failing
        // QCOMPARE returns at once and would leave them changed for the tests that follow.
        const QString description =
            raisedDescription([] { com::CreateObject(QStringLiteral("WorkbenchTest.Stray")); });

        QCoreApplication::removeLibraryPath(dir.path());
        QVERIFY(QDir::setCurrent(previous));
        QCOMPARE(description,
                 QStringLiteral(
                     "No hay ningún componente registrado para la clase \"WorkbenchTest.Stray\"."));
        QVERIFY(!isMapped(QFileInfo(stray).fileName()));
    }
};

// Creates a QCoreApplication without a graphical interface; the library path calls above work on
// it.
QTEST_GUILESS_MAIN(TestCom)
#include "tst_com.moc"
