/*
 * Runs the command line that creates, administers, lists, copies and checks a ledger. The
 * constructor declares the commands and binds each to a method; run hands the arguments to
 * commandLine_, and the bound wrapper stores the chosen database in databasePath_ before it calls
 * the method. Methods that work on an existing ledger get a connection of their own from
 * openLedger, and administrative changes are announced only after their WriteTransaction has
 * committed. A ComError thrown on the way becomes an exit status in run. A generated password
 * waits in generated_ until reportGenerated prints it.
 */
#include "LedgerTool.h"

#include "Administration.h"
#include "Database.h"
#include "DemoLedger.h"
#include "LedgerCopy.h"
#include "Money.h"
#include "PasswordHash.h"
#include "PasswordInput.h"
#include "Schema.h"
#include "com/ComError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace ledger::tool {
namespace {

// Prints rows as columns padded to their widest cell; money columns are right-aligned.
void printTable(QTextStream& out, const QStringList& headings, const std::vector<QStringList>& rows,
                const QList<int>& rightAligned = {}) {
    // Widths start at the headings and grow with the cells: under "Saldo" (5 characters) a cell of
    // 12 makes the column 12 wide. The rows are therefore gone through twice, and callers collect
    // them in full before printing.
    QList<qsizetype> widths;
    for (const QString& heading : headings)
        widths.append(heading.size());
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    const auto printRow = [&](const QStringList& cells) {
        QString line;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0)
                line += QStringLiteral("  ");
            line += rightAligned.contains(int(i)) ? cells[i].rightJustified(widths[i])
                                                  : cells[i].leftJustified(widths[i]);
        }
        out << QStringView(line).trimmed() << '\n';
    };
    printRow(headings);
    for (const QStringList& row : rows)
        printRow(row);
    // An empty listing still shows its headings, followed by this line, so that "no rows" can be
    // told from "no output".
    if (rows.empty())
        out << "(ninguno)\n";
}

// Prepares, binds and runs one statement and returns it positioned before its first row, ready for
// nextRow. Values are bound by position, values[0] to the first ?, so a value that the statement
// uses twice must be given twice. The query runs on the connection of db, which must outlive it.
QSqlQuery select(Database& db, const QString& sql, const QVariantList& values = {}) {
    QSqlQuery query(db.connection());
    // Rows are read once, from first to last, so the driver need not keep those already passed.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw com::ComError(Database::describe(query.lastError(), "preparar la consulta"));
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec())
        throw com::ComError(Database::describe(query.lastError(), "leer la base de datos"));
    return query;
}

// The next row of a listing. The query ends at its last row and at a failure alike (a damaged
// page of the file, among others): a listing that would stop short fails with the reason.
bool nextRow(QSqlQuery& query) {
    if (query.next())
        return true;
    if (query.lastError().isValid())
        throw com::ComError(Database::describe(query.lastError(), "leer la base de datos"));
    return false;
}

// Amounts arrive as ten-thousandths in a 64-bit integer, so 12.5 is stored as 125000. A NULL would
// read as 0.
QString money(const QVariant& value) {
    return formatMoney(value.toLongLong());
}

// Gives the complete ledger at `from` its name `to` in one step: beside an empty file of that
// name, which init accepts, by replacing it; else by a new link, which fails rather than replace
// a ledger that another process made meanwhile. The folder is synced, so the name survives a
// power loss.
void putInPlace(const QString& from, const QString& to) {
    // The system calls take names as bytes in the file system's encoding. Both arrays are named
    // variables so that the pointers from constData stay valid during the calls.
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // Takes the error number as an argument, because building the message may itself change errno.
    const auto failed = [&](int error) {
        return com::ComError(QStringLiteral("No se pudo dar a la base el nombre %1 (%2).")
                                 .arg(to, QString::fromLocal8Bit(std::strerror(error))));
    };
    if (QFileInfo::exists(to)) {
        if (::rename(source.constData(), target.constData()) != 0)
            throw failed(errno);
    } else if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
    } else if (errno == EEXIST) {
        // link leaves an existing target alone and reports EEXIST, whereas the rename below would
        // overwrite it. This case must therefore be tested before the fallback.
        throw com::ComError(QStringLiteral("%1 ya existe; no se modificó.").arg(to));
    } else if (::rename(source.constData(), target.constData()) != 0) {
        // A file system without hard links: a plain rename.
        throw failed(errno);
    }
    // The new name is an entry of the folder, not of the file, so it is the folder that is synced.
    // A folder that cannot be opened is passed over: the ledger already has its name by now.
    const int folder =
        ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

// Removes an SQLite database together with the files that SQLite names after it: the write-ahead
// log, its shared-memory index and the rollback journal. The empty suffix stands for the database
// itself. QFile::remove just returns false for a file that does not exist, so a partial set is no
// error. A log or journal left behind could be taken for that of a later database of the same
// name.
void removeDatabaseFiles(const QString& path) {
    for (const QString& suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(path + suffix);
}

// These options are shared by the constructor, which declares them, and the methods, which query
// them through the same objects, so each name is spelt in one place. The third text names the
// option's value and thereby makes it take one; without it, as in demoOption, the option is a
// plain flag.
const QCommandLineOption databaseOption(QStringLiteral("database"),
                                        QStringLiteral("la base que se usa: un archivo o una "
                                                       "dirección postgresql://"),
                                        QStringLiteral("BASE"));
const QCommandLineOption demoOption(QStringLiteral("demo"),
                                    QStringLiteral("la base de demostración"));
const QCommandLineOption
    passwordStdinOption(QStringLiteral("password-stdin"),
                        QStringLiteral("lee la contraseña de la entrada estándar"));
const QCommandLineOption
    generatePasswordOption(QStringLiteral("generate-password"),
                           QStringLiteral("inventa la contraseña y la muestra una sola vez"));
// The fourth text is the default: value() gives 0001 when the option is absent, so companyAdd
// needs no case for that.
const QCommandLineOption pointOfSaleOption(QStringLiteral("point-of-sale"),
                                           QStringLiteral("el punto de venta (0001)"),
                                           QStringLiteral("PUNTO"), QStringLiteral("0001"));
// May be given several times; userAdd reads it with values(), which returns one entry for each
// use.
const QCommandLineOption companyOption(QStringLiteral("company"),
                                       QStringLiteral("una empresa del usuario; se repite"),
                                       QStringLiteral("EMPRESA"));
const QCommandLineOption openOption(QStringLiteral("open"),
                                    QStringLiteral("sólo las facturas con saldo"));
const QCommandLineOption numberOption(QStringLiteral("number"),
                                      QStringLiteral("el recibo de ese número, con su detalle"),
                                      QStringLiteral("N"));

const QCommandLineOption toOption(QStringLiteral("to"),
                                  QStringLiteral("la base vacía que recibe la copia"),
                                  QStringLiteral("BASE"));

const QString passwordSynopsis = QStringLiteral("[--password-stdin | --generate-password]");

} // namespace

// Each command is registered with its words, argument names, synopsis, description, options and
// handler, in that order; an empty pair of braces keeps the place of a part that a command lacks.
// A method can only rely on options and arguments that its entry here declares, so the two must be
// changed together.
LedgerTool::LedgerTool(QTextStream& out, QTextStream& err)
    : out_(out)
    , err_(err)
    , commandLine_(QStringLiteral("ledger"), QStringLiteral(WORKBENCH_VERSION), out, err) {
    // Belongs to the tool rather than to one command, since the wrapper made by bind looks at it
    // for each of them.
    commandLine_.addToolOption(databaseOption);
    commandLine_.setEpilogue(QStringLiteral(
        "La base es un archivo de SQLite o una dirección\n"
        "postgresql://[usuario@]servidor[:puerto]/base (también ?host=/carpeta/del/socket), sin\n"
        "contraseña: PostgreSQL la toma de ~/.pgpass. Es la que indica --database, si no\n"
        "LEDGER_DATABASE, si no la línea database= de ~/.config/cobranzas/ledger.conf, si no\n"
        "~/.local/share/cobranzas/ledger.sqlite. Sin --password-stdin ni --generate-password, la\n"
        "contraseña se pide dos veces en la terminal, sin mostrarla.\n"));
    const QList<QCommandLineOption> passwordOptions{passwordStdinOption, generatePasswordOption};
    // Wraps a method of this object as a command handler. The wrapper sets databasePath_ first, so
    // that the methods can rely on it, and does so at the call, so that the environment and the
    // configuration file are consulted only when a command runs. It captures this, so the tool
    // must stay at its address while commandLine_ holds the handlers.
    const auto bind = [this](int (LedgerTool::*method)(const cli::Invocation&)) {
        return [this, method](const cli::Invocation& call) {
            databasePath_ = databasePath(call);
            return (this->*method)(call);
        };
    };
    // The password options are declared without condition, since the parser cannot tie them to
    // --demo here; init itself refuses them when --demo is missing.
    commandLine_.addCommand({{QStringLiteral("init")},
                             {},
                             QStringLiteral("[--demo] ") + passwordSynopsis,
                             QStringLiteral("crea la base; con --demo, la empresa \"Empresa "
                                            "Ejemplo\" con clientes y\nfacturas abiertas y el "
                                            "usuario \"Supervisor\""),
                             QList<QCommandLineOption>{demoOption} + passwordOptions,
                             bind(&LedgerTool::init)});
    // Two words name this command. The argument declared as NOMBRE is the one that companyAdd
    // reads with arguments.at(0), which requires it to be present.
    commandLine_.addCommand({{QStringLiteral("company"), QStringLiteral("add")},
                             {QStringLiteral("NOMBRE")},
                             QStringLiteral("[--point-of-sale 0001]"),
                             QStringLiteral("agrega una empresa"),
                             {pointOfSaleOption},
                             bind(&LedgerTool::companyAdd)});
    commandLine_.addCommand({{QStringLiteral("user"), QStringLiteral("add")},
                             {QStringLiteral("NOMBRE")},
                             QStringLiteral("--company EMPRESA... ") + passwordSynopsis,
                             QStringLiteral("agrega un usuario de esas empresas"),
                             QList<QCommandLineOption>{companyOption} + passwordOptions,
                             bind(&LedgerTool::userAdd)});
    commandLine_.addCommand({{QStringLiteral("user"), QStringLiteral("passwd")},
                             {QStringLiteral("NOMBRE")},
                             passwordSynopsis,
                             QStringLiteral("cambia la contraseña de un usuario"),
                             passwordOptions,
                             bind(&LedgerTool::userPasswd)});
    commandLine_.addCommand({{QStringLiteral("user"), QStringLiteral("disable")},
                             {QStringLiteral("NOMBRE")},
                             {},
                             QStringLiteral("deshabilita un usuario"),
                             {},
                             bind(&LedgerTool::userDisable)});
    commandLine_.addCommand({{QStringLiteral("user"), QStringLiteral("enable")},
                             {QStringLiteral("NOMBRE")},
                             {},
                             QStringLiteral("vuelve a habilitar un usuario"),
                             {},
                             bind(&LedgerTool::userEnable)});
    commandLine_.addCommand({{QStringLiteral("customers")},
                             {},
                             {},
                             QStringLiteral("los clientes con su saldo"),
                             {},
                             bind(&LedgerTool::customers)});
    commandLine_.addCommand({{QStringLiteral("invoices")},
                             {},
                             QStringLiteral("[--open]"),
                             QStringLiteral("las facturas"),
                             {openOption},
                             bind(&LedgerTool::invoices)});
    commandLine_.addCommand({{QStringLiteral("receipts")},
                             {},
                             QStringLiteral("[--number N]"),
                             QStringLiteral("los recibos ingresados"),
                             {numberOption},
                             bind(&LedgerTool::receipts)});
    commandLine_.addCommand({{QStringLiteral("exports")},
                             {},
                             {},
                             QStringLiteral("la cola de exportación al centralizador"),
                             {},
                             bind(&LedgerTool::exports)});
    commandLine_.addCommand({{QStringLiteral("copy")},
                             {},
                             QStringLiteral("--to postgresql://..."),
                             QStringLiteral("copia la base entera a otra vacía, en una sola "
                                            "transacción,\ny compara las filas de cada tabla"),
                             {toOption},
                             bind(&LedgerTool::copy)});
    commandLine_.addCommand({{QStringLiteral("where")},
                             {},
                             {},
                             QStringLiteral("la base que se usa"),
                             {},
                             bind(&LedgerTool::where)});
    commandLine_.addCommand({{QStringLiteral("check")},
                             {},
                             {},
                             QStringLiteral("comprueba que la base exista y esté completa; sale "
                                            "con 3 si no"),
                             {},
                             bind(&LedgerTool::check)});
}

// Methods and helpers throw ComError instead of printing, so a refusal deep inside select or
// putInPlace ends the command at once and its text is reported here. Only check also calls fail
// itself, because it returns a status of its own.
int LedgerTool::run(const QStringList& args) {
    try {
        return commandLine_.run(args);
    } catch (const com::ComError& error) {
        return commandLine_.fail(error.description());
    }
}

// --database wins outright; only without it are LEDGER_DATABASE, the configuration file and the
// default path consulted, in that order. The text is returned unparsed, and the methods let
// DatabaseLocation tell a file from a server address.
QString LedgerTool::databasePath(const cli::Invocation& call) {
    return call.options.isSet(databaseOption) ? call.options.value(databaseOption)
                                              : Settings::defaultDatabasePath();
}

// Refuses first, then asks for the password, then builds, so that an early exit leaves the target
// as it was. A server ledger is built in place under its transaction, while a file is built aside
// and then given its name.
int LedgerTool::init(const cli::Invocation& call) {
    const bool demo = call.options.isSet(demoOption);
    // Without --demo there is no user to receive a password, so these options are refused rather
    // than silently ignored.
    if (!demo &&
        (call.options.isSet(passwordStdinOption) || call.options.isSet(generatePasswordOption)))
        throw cli::UsageError(QStringLiteral("Sólo init --demo crea un usuario y su contraseña."));
    const DatabaseLocation location = DatabaseLocation::parse(databasePath_);
    const QFileInfo file(location.filePath);
    // An existing empty file is accepted as a target; one with content, a folder or a special file
    // is refused. For a server there is no file to test.
    if (!location.isServer() && file.exists() && (!file.isFile() || file.size() > 0))
        throw com::ComError(
            QStringLiteral("%1 ya existe; no se modificó.").arg(file.absoluteFilePath()));
    // Asked before anything is created, so that a mistyped password leaves no file behind.
    const QString password = demo ? obtainPassword(call, DemoLedger::supervisor) : QString();

    // Creates the schema, and the demo data, on the ledger that `setting` names. PostgreSQL
    // creates the tables inside the transaction too: a failure leaves none.
    const auto build = [&](const QString& setting) {
        // Takes the environment's settings and replaces only the path, which may be that of the
        // temporary file instead of databasePath_. The locals are destroyed in reverse order, the
        // transaction before db, so the connection is closed when build returns. putInPlace
        // depends on that, because it moves only the main file and not a log beside it.
        Settings settings = Settings::fromEnvironment();
        settings.databasePath = setting;
        Database db(settings, Database::OpenMode::CreateFile);
        // Schema and demo data share one transaction, so that a ledger never has the tables of a
        // demo without its data.
        WriteTransaction transaction(db);
        db.createSchema();
        if (demo)
            DemoLedger::create(db, password);
        transaction.commit();
    };
    if (location.isServer()) {
        build(databasePath_);
    } else {
        // The file is built under another name beside it and renamed into place only when
        // complete: an init cut short leaves no half-made ledger, which init would refuse and
        // every other command send back to init. The temporary file is the owner's only, as the
        // ledger must be, for it holds the password hashes; SQLite gives its log files the same
        // permissions. A first run makes the ledger's folder (the default one is in the user's
        // data home, which need not hold it yet).
        if (!QDir().mkpath(file.absolutePath()))
            throw com::ComError(
                QStringLiteral("No se pudo crear la carpeta %1.").arg(file.absolutePath()));
        // The temporary file lies in the ledger's own folder because link and rename work only
        // within one file system. For ledger.sqlite it is called .ledger.sqlite.init- plus six
        // characters that QTemporaryFile chooses, so two inits running at once build different
        // files.
        QTemporaryFile building(
            QDir(file.absolutePath())
                .filePath(QStringLiteral(".%1.init-XXXXXX").arg(file.fileName())));
        if (!building.open())
            throw com::ComError(QStringLiteral("No se pudo crear la base en %1 (%2).")
                                    .arg(file.absolutePath(), building.errorString()));
        building.close();
        const QString buildingPath = building.fileName();
        try {
            // Set before build, so that the permissions are in place before any password hash is
            // written.
            QFile::setPermissions(buildingPath, QFile::ReadOwner | QFile::WriteOwner);
            build(buildingPath); // closing its only connection writes the log into the file
            putInPlace(buildingPath, file.absoluteFilePath());
        } catch (...) {
            // build has unwound by now and closed its connection, so its files can go.
            // QTemporaryFile would delete only the main file, not the log or journal beside it.
            removeDatabaseFiles(buildingPath);
            throw;
        }
    }
    out_ << "Base creada: " << location.display() << '\n';
    if (demo)
        out_ << "Empresa \"" << DemoLedger::company << "\", usuario \"" << DemoLedger::supervisor
             << "\".\n";
    // Prints only if obtainPassword generated a password, so an init without --demo passes through
    // here without effect although the demo user is named.
    reportGenerated(DemoLedger::supervisor);
    return 0;
}

int LedgerTool::companyAdd(const cli::Invocation& call) {
    const QString& name = call.arguments.at(0);
    // Declared before the transaction so that it is destroyed after it: the transaction needs the
    // connection until its own end. The other changing commands keep the same order.
    auto db = openLedger();
    WriteTransaction transaction(*db);
    Administration(*db).addCompany(name, call.options.value(pointOfSaleOption));
    // The message follows the commit, so that it does not announce a change that was not stored.
    transaction.commit();
    out_ << "Empresa agregada: " << name.trimmed() << '\n';
    return 0;
}

int LedgerTool::userAdd(const cli::Invocation& call) {
    const QString& name = call.arguments.at(0);
    const QStringList companies = call.options.values(companyOption);
    if (companies.isEmpty())
        throw cli::UsageError(QStringLiteral("Indique al menos una empresa con --company."));
    auto db = openLedger();
    Administration admin(*db);
    // Looked up before the password is asked for, so that nobody types one twice for a name that
    // is already taken.
    if (admin.userId(name))
        throw com::ComError(QStringLiteral("El usuario «%1» ya existe.").arg(name.trimmed()));
    const QString password = obtainPassword(call, name);
    // Begun only once the password is at hand. While the user types at the prompt no write lock is
    // held here; another process would wait for one only busyTimeoutMs, 15000 by default, before
    // giving up.
    WriteTransaction transaction(*db);
    admin.addUser(name, password, companies);
    transaction.commit();
    out_ << "Usuario agregado: " << name.trimmed() << '\n';
    // Comes after the commit: a generated password is shown only when the user it belongs to has
    // been stored.
    reportGenerated(name.trimmed());
    return 0;
}

// Follows userAdd with the test reversed: the name must exist before a password is asked for. The
// transaction again starts after the prompt, and a generated password is again shown only after
// the commit.
int LedgerTool::userPasswd(const cli::Invocation& call) {
    const QString& name = call.arguments.at(0);
    auto db = openLedger();
    Administration admin(*db);
    if (!admin.userId(name))
        throw com::ComError(QStringLiteral("El usuario «%1» no existe.").arg(name.trimmed()));
    const QString password = obtainPassword(call, name);
    WriteTransaction transaction(*db);
    admin.setPassword(name, password);
    transaction.commit();
    out_ << "Contraseña cambiada: " << name.trimmed() << '\n';
    reportGenerated(name.trimmed());
    return 0;
}

int LedgerTool::userDisable(const cli::Invocation& call) {
    return setUserActive(call.arguments.at(0), false);
}

int LedgerTool::userEnable(const cli::Invocation& call) {
    return setUserActive(call.arguments.at(0), true);
}

// The common body of userDisable and userEnable. Unlike userPasswd it does not look the name up
// first, since there is no password prompt that an early refusal would spare.
int LedgerTool::setUserActive(const QString& name, bool enable) {
    auto db = openLedger();
    WriteTransaction transaction(*db);
    Administration(*db).setActive(name, enable);
    transaction.commit();
    out_ << (enable ? "Usuario habilitado: " : "Usuario deshabilitado: ") << name.trimmed() << '\n';
    return 0;
}

int LedgerTool::customers(const cli::Invocation&) {
    auto db = openLedger();
    // Invoices and credits are summed in separate subqueries because joining both to the customer
    // would pair them: 2 invoices and 3 credits would give 6 rows, with each invoice counted three
    // times and each credit twice. COALESCE turns the NULL sum of a customer without rows into 0.
    // The CAST is for PostgreSQL, where SUM over BIGINT gives a NUMERIC and not the integer that
    // money reads.
    QSqlQuery query =
        select(*db, QStringLiteral("SELECT co.name, c.code, c.name,"
                                   " (SELECT CAST(COALESCE(SUM(i.open_amount), 0) AS BIGINT)"
                                   "  FROM invoices i"
                                   "  WHERE i.customer_id = c.id),"
                                   " (SELECT CAST(COALESCE(SUM(a.open_amount), 0) AS BIGINT)"
                                   "  FROM on_account_credits a"
                                   "  WHERE a.customer_id = c.id)"
                                   " FROM customers c JOIN companies co ON co.id = c.company_id"
                                   " ORDER BY co.name, c.code"));
    std::vector<QStringList> rows;
    while (nextRow(query))
        rows.push_back({query.value(0).toString(), query.value(1).toString(),
                        query.value(2).toString(), money(query.value(3)), money(query.value(4))});
    // The last list holds column positions counted from 0: 3 and 4 are the two money columns. It
    // must follow when a column is inserted before them.
    printTable(out_,
               {QStringLiteral("Empresa"), QStringLiteral("Cliente"), QStringLiteral("Nombre"),
                QStringLiteral("Saldo"), QStringLiteral("A cuenta")},
               rows, {3, 4});
    return 0;
}

int LedgerTool::invoices(const cli::Invocation& call) {
    const bool openOnly = call.options.isSet(openOption);
    auto db = openLedger();
    // One statement serves both cases. Without --open the bound value is 0, so ? = 0 holds for
    // each row and nothing is filtered; with --open it is 1, the comparison fails, and only rows
    // with open_amount above 0 remain.
    QSqlQuery query =
        select(*db,
               QStringLiteral("SELECT co.name, c.code, i.kind, i.number, i.issued_on, i.amount,"
                              " i.open_amount FROM invoices i"
                              " JOIN customers c ON c.id = i.customer_id"
                              " JOIN companies co ON co.id = i.company_id"
                              " WHERE i.open_amount > 0 OR ? = 0"
                              " ORDER BY co.name, c.code, i.kind, i.number"),
               {openOnly ? 1 : 0});
    std::vector<QStringList> rows;
    while (nextRow(query))
        rows.push_back({query.value(0).toString(), query.value(1).toString(),
                        query.value(2).toString(), query.value(3).toString(),
                        query.value(4).toString(), money(query.value(5)), money(query.value(6))});
    printTable(out_,
               {QStringLiteral("Empresa"), QStringLiteral("Cliente"), QStringLiteral("Tipo"),
                QStringLiteral("Número"), QStringLiteral("Fecha"), QStringLiteral("Importe"),
                QStringLiteral("Saldo")},
               rows, {5, 6});
    return 0;
}

int LedgerTool::receipts(const cli::Invocation& call) {
    const std::optional<QString> number = call.options.isSet(numberOption)
                                              ? std::optional(call.options.value(numberOption))
                                              : std::nullopt;
    auto db = openLedger();
    // "42" finds receipt 0001-00000042 of every company; "0001-00000042" that number exactly.
    QString wanted = number.value_or(QString()).trimmed();
    // The conversion serves only as a test: its result is dropped, and digitsOnly tells whether
    // the whole text was a number. 42 passes and is padded to the eight digits 00000042;
    // 0001-00000042 fails at the hyphen and stays as typed.
    bool digitsOnly = false;
    wanted.toLongLong(&digitsOnly);
    if (number && digitsOnly)
        wanted = wanted.rightJustified(8, QLatin1Char('0'));
    // SUBSTR from position 6 skips the point of sale and its hyphen, so 0001-00000042 yields
    // 00000042. wanted is bound twice, once for the full number and once for that tail. The first
    // value is 0 when no number was given, which lets each receipt through.
    QSqlQuery query =
        select(*db,
               QStringLiteral("SELECT r.id, co.name, r.number, r.receipt_date, c.code, r.amount,"
                              " r.on_account, r.remarks,"
                              " (SELECT COUNT(*) FROM export_queue q WHERE q.receipt_id = r.id),"
                              " s.user_name, s.client_name FROM receipts r"
                              " JOIN companies co ON co.id = r.company_id"
                              " JOIN customers c ON c.id = r.customer_id"
                              " JOIN sessions s ON s.id = r.session_id"
                              " WHERE ? = 0 OR r.number = ? OR SUBSTR(r.number, 6) = ?"
                              " ORDER BY co.name, r.number"),
               {number ? 1 : 0, wanted, wanted});
    std::vector<QStringList> rows;
    // Runs parallel to rows: the id is not shown, but the detail below is found by it. One short
    // number can bring several receipts, one of each company, so a single id would not do.
    std::vector<qint64> ids;
    while (nextRow(query)) {
        ids.push_back(query.value(0).toLongLong());
        // The cells follow the headings and not the SELECT: the remarks, value 7, go last, where a
        // long text does not push other columns apart. left(10) keeps the YYYY-MM-DD part of an
        // ISO 8601 text, and the count of queue entries becomes a plain yes or no.
        rows.push_back(
            {query.value(1).toString(), query.value(2).toString(),
             query.value(3).toString().left(10), query.value(4).toString(), money(query.value(5)),
             money(query.value(6)),
             query.value(8).toLongLong() > 0 ? QStringLiteral("sí") : QStringLiteral("no"),
             query.value(9).toString(), query.value(10).toString(), query.value(7).toString()});
    }
    // Ends the statement, so that its result is not held open on the connection while the detail
    // queries run.
    query.finish();
    // A listing without receipts is a normal answer, but a number asked for by name that matches
    // nothing is an error.
    if (number && rows.empty())
        throw com::ComError(QStringLiteral("No hay un recibo con el número %1.").arg(*number));
    printTable(out_,
               {QStringLiteral("Empresa"), QStringLiteral("Número"), QStringLiteral("Fecha"),
                QStringLiteral("Cliente"), QStringLiteral("Importe"), QStringLiteral("A cuenta"),
                QStringLiteral("Exportar"), QStringLiteral("Usuario"), QStringLiteral("Puesto"),
                QStringLiteral("Observaciones")},
               rows, {4, 5});
    if (!number)
        return 0;
    for (qint64 id : ids) {
        // l.amount is what this receipt applied to the invoice. i.open_amount is the invoice's
        // balance at the time of the listing, not the one right after the receipt, hence the
        // heading "Saldo actual".
        QSqlQuery lines = select(*db,
                                 QStringLiteral("SELECT l.line_no, i.kind, i.number, l.amount,"
                                                " i.open_amount FROM receipt_lines l"
                                                " JOIN invoices i ON i.id = l.invoice_id"
                                                " WHERE l.receipt_id = ? ORDER BY l.line_no"),
                                 {id});
        std::vector<QStringList> lineRows;
        while (nextRow(lines))
            lineRows.push_back({lines.value(0).toString(), lines.value(1).toString(),
                                lines.value(2).toString(), money(lines.value(3)),
                                money(lines.value(4))});
        out_ << '\n';
        printTable(out_,
                   {QStringLiteral("Renglón"), QStringLiteral("Tipo"),
                    QStringLiteral("Comprobante"), QStringLiteral("Importe"),
                    QStringLiteral("Saldo actual")},
                   lineRows, {3, 4});
        // The account stands in the receipt's funds header, so the join repeats it beside each of
        // the lines.
        QSqlQuery funds =
            select(*db,
                   QStringLiteral("SELECT f.line_no, f.kind, f.bank, f.value_number,"
                                  " f.value_date, f.amount, h.account"
                                  " FROM receipt_fund_lines f"
                                  " JOIN receipt_funds h ON h.receipt_id = f.receipt_id"
                                  " WHERE f.receipt_id = ? ORDER BY f.line_no"),
                   {id});
        std::vector<QStringList> fundRows;
        // The account is the last column of the SELECT but the first of the table. Bank, number
        // and date may be absent, depending on the kind of value; a NULL then becomes an empty
        // cell.
        while (nextRow(funds))
            fundRows.push_back({funds.value(6).toString(), funds.value(0).toString(),
                                funds.value(1).toString(), funds.value(2).toString(),
                                funds.value(3).toString(), funds.value(4).toString().left(10),
                                money(funds.value(5))});
        out_ << '\n';
        printTable(out_,
                   {QStringLiteral("Cuenta"), QStringLiteral("Renglón"), QStringLiteral("Valor"),
                    QStringLiteral("Banco"), QStringLiteral("Número"), QStringLiteral("Fecha"),
                    QStringLiteral("Importe")},
                   fundRows, {6});
    }
    return 0;
}

int LedgerTool::exports(const cli::Invocation&) {
    auto db = openLedger();
    // Ordered by the queue's own id, so entries appear as they were numbered on entering the queue
    // and not grouped by company as in the other listings.
    QSqlQuery query =
        select(*db, QStringLiteral("SELECT co.name, r.number, c.code, r.amount, q.queued_at,"
                                   " q.exported_at FROM export_queue q"
                                   " JOIN receipts r ON r.id = q.receipt_id"
                                   " JOIN companies co ON co.id = r.company_id"
                                   " JOIN customers c ON c.id = r.customer_id"
                                   " ORDER BY q.id"));
    std::vector<QStringList> rows;
    // A NULL exported_at marks an entry that still waits. It is tested with isNull because
    // toString would turn it into an empty cell.
    while (nextRow(query))
        rows.push_back(
            {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
             money(query.value(3)), query.value(4).toString(),
             query.value(5).isNull() ? QStringLiteral("pendiente") : query.value(5).toString()});
    printTable(out_,
               {QStringLiteral("Empresa"), QStringLiteral("Recibo"), QStringLiteral("Cliente"),
                QStringLiteral("Importe"), QStringLiteral("En cola desde"),
                QStringLiteral("Exportado")},
               rows, {3});
    return 0;
}

// For a file there are three results: 0 for a complete ledger, incompleteLedger for a file that is
// missing or is something else, and a ComError when the state could not be found out. The last two
// must stay apart, since a ledger that is merely busy or unreadable is not an incomplete one.
int LedgerTool::check(const cli::Invocation&) {
    const DatabaseLocation location = DatabaseLocation::parse(databasePath_);
    if (location.isServer()) {
        openLedger(); // raises, with the reason, unless it is a complete ledger
        out_ << "La base " << location.display() << " está completa.\n";
        return 0;
    }
    const QFileInfo file(location.filePath);
    const QString path = file.absoluteFilePath();
    // Tested before anything is opened, because SQLite by default creates a missing file when it
    // is opened and used.
    if (!file.exists()) {
        // fail reports the reason, but its own status is dropped in favour of incompleteLedger, so
        // that a calling script can tell this case from other failures.
        commandLine_.fail(QStringLiteral("No existe la base %1.").arg(path));
        return incompleteLedger;
    }
    if (!file.isFile())
        throw com::ComError(QStringLiteral("%1 no es un archivo.").arg(path));
    // Looked at on a connection of its own, which writes nothing: a file that is not a ledger
    // stays as it is, for whoever looks at it next.
    const QString connection = QStringLiteral("ledger-check");
    // A failure is noted here and thrown only after the connection has been removed, so that it
    // does not leave the name ledger-check registered with Qt.
    std::optional<QString> failure;
    bool complete = false;
    {
        // db and query live in a block of their own because removeDatabase expects both to be
        // gone; Qt warns that the connection is still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            failure = Database::describe(db.lastError(), "abrir la base de datos");
        } else {
            // SQLite does not read the file's content on opening, so open also succeeds on a file
            // that is no database. The first query finds that out.
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT value FROM ledger_info WHERE name = 'schema'"))) {
                // A ledger_info without the schema row, or with a version other than "1", makes
                // the ledger incomplete; it is not a failure to read it.
                complete =
                    query.next() && query.value(0).toString() == QLatin1String(Schema::version);
            } else {
                // SQLITE_ERROR (no such table), SQLITE_CORRUPT and SQLITE_NOTADB say what the
                // file is; anything else (busy, no permission) says nothing about it.
                bool ok = false;
                // SQLite's extended result codes keep the primary code in their low byte. So 267,
                // which is 11 + 256, gives 11 and counts as SQLITE_CORRUPT. If the driver's text
                // is not a number, ok is false and the error is treated as a failure.
                const int code = query.lastError().nativeErrorCode().toInt(&ok) & 0xff;
                if (!ok || (code != 1 && code != 11 && code != 26))
                    failure = Database::describe(query.lastError(), "leer la base de datos");
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (failure)
        throw com::ComError(*failure);
    if (!complete) {
        commandLine_.fail(QStringLiteral("%1 no es una base completa del sistema.").arg(path));
        return incompleteLedger;
    }
    out_ << "La base " << path << " está completa.\n";
    return 0;
}

// Gets a password in one of three ways and returns it only if PasswordHash::weakness has nothing
// against it; every other ending is an exception. Callers use it before they start writing, since
// the prompt waits for as long as the user does.
QString LedgerTool::obtainPassword(const cli::Invocation& call, const QString& userName) {
    const bool generate = call.options.isSet(generatePasswordOption);
    const bool fromStdin = call.options.isSet(passwordStdinOption);
    if (generate && fromStdin)
        throw cli::UsageError(
            QStringLiteral("--password-stdin y --generate-password se excluyen."));
    QString password;
    if (generate) {
        password = PasswordHash::generate();
        // Kept for reportGenerated, because the user has not typed this password and must be told
        // it. The other two ways leave generated_ empty.
        generated_ = password;
    } else if (fromStdin) {
        const auto line = readLine(false);
        if (!line)
            throw com::ComError(QStringLiteral("No se recibió la contraseña por la entrada."));
        password = *line;
    } else {
        // Without a terminal the prompts would reach nobody and piped input would be taken for the
        // answers. Reading from a pipe must be requested with --password-stdin.
        if (!stdinIsTerminal())
            throw com::ComError(QStringLiteral("No hay una terminal para pedir la contraseña; "
                                               "use --password-stdin o --generate-password."));
        // The prompts go to err_, so that redirected output holds only results. They are flushed
        // because no line end follows them, and buffered text might appear only after the input.
        err_ << "Contraseña de " << userName << ": " << Qt::flush;
        const auto first = readLine(true);
        err_ << "Repita la contraseña: " << Qt::flush;
        const auto second = readLine(true);
        if (!first || !second)
            throw com::ComError(QStringLiteral("No se recibió la contraseña."));
        if (*first != *second)
            throw com::ComError(QStringLiteral("Las contraseñas no coinciden."));
        password = *first;
    }
    // Applies to all three ways, the generated password included. An empty text means no
    // objection; any other text is itself the message for the user.
    const QString weakness = PasswordHash::weakness(password);
    if (!weakness.isEmpty())
        throw com::ComError(weakness);
    return password;
}

void LedgerTool::reportGenerated(const QString& userName) {
    if (!generated_)
        return;
    out_ << "Contraseña de " << userName << " (se muestra sólo esta vez): " << *generated_ << '\n';
    // Cleared once shown, so that a further call prints nothing.
    generated_.reset();
}

int LedgerTool::copy(const cli::Invocation& call) {
    if (!call.options.isSet(toOption))
        throw cli::UsageError(QStringLiteral("Indique la base de destino con --to."));
    const DatabaseLocation target = DatabaseLocation::parse(call.options.value(toOption));
    auto source = openLedger();
    // Compares the locations as they are displayed. If an SQLite source is given under another
    // spelling that passes here, the next test still refuses it, because that file exists.
    if (target.display() == source->location().display())
        throw com::ComError(QStringLiteral("El origen y el destino son la misma base."));
    const QFileInfo file(target.filePath);
    // Stricter than init, which accepts an empty file: here any existing file is refused, so that
    // the cleanup after a failure does not remove something that was there before.
    if (!target.isServer() && file.exists())
        throw com::ComError(
            QStringLiteral("%1 ya existe; no se modificó.").arg(file.absoluteFilePath()));
    std::vector<LedgerCopy::TableCount> counts;
    try {
        Settings settings = Settings::fromEnvironment();
        settings.databasePath = call.options.value(toOption);
        // Declared inside the try block, so that unwinding closes it before the handler removes
        // its files.
        Database destination(settings, Database::OpenMode::CreateFile);
        if (!target.isServer())
            QFile::setPermissions(target.filePath, QFile::ReadOwner | QFile::WriteOwner);
        counts = LedgerCopy::copy(*source, destination);
    } catch (...) {
        // A server has no files to remove. In both cases the exception goes on, so that run can
        // report the reason.
        if (!target.isServer())
            removeDatabaseFiles(target.filePath);
        throw;
    }
    out_ << "Base copiada a " << target.display() << "; filas de cada tabla, iguales en las dos:\n";
    std::vector<QStringList> rows;
    for (const LedgerCopy::TableCount& count : counts)
        rows.push_back({count.table, QString::number(count.rows)});
    printTable(out_, {QStringLiteral("Tabla"), QStringLiteral("Filas")}, rows, {1});
    return 0;
}

// Parses and shows the location without opening it, so it also answers for a ledger that is
// missing or damaged.
int LedgerTool::where(const cli::Invocation&) {
    out_ << DatabaseLocation::parse(databasePath_).display() << '\n';
    return 0;
}

// Opens the database that the wrapper from bind stored in databasePath_, which must therefore have
// run. ExistingLedger, in contrast to the CreateFile of init and copy, asks for a ledger that is
// already there. The caller owns the connection, which closes when the command returns.
std::unique_ptr<Database> LedgerTool::openLedger() {
    Settings settings = Settings::fromEnvironment();
    settings.databasePath = databasePath_;
    return std::make_unique<Database>(settings, Database::OpenMode::ExistingLedger);
}

} // namespace ledger::tool
