#include "LedgerTool.h"

#include "Administration.h"
#include "Database.h"
#include "DemoLedger.h"
#include "Money.h"
#include "PasswordHash.h"
#include "PasswordInput.h"
#include "com/ComError.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <vector>

namespace ledger::tool {
namespace {

// Prints rows as columns padded to their widest cell; money columns are right-aligned.
void printTable(QTextStream& out, const QStringList& headings, const std::vector<QStringList>& rows,
                const QList<int>& rightAligned = {}) {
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
    if (rows.empty())
        out << "(ninguno)\n";
}

QSqlQuery select(Database& db, const QString& sql, const QVariantList& values = {}) {
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw com::ComError(Database::describe(query.lastError(), "preparar la consulta"));
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec())
        throw com::ComError(Database::describe(query.lastError(), "leer la base de datos"));
    return query;
}

QString money(const QVariant& value) {
    return formatMoney(value.toLongLong());
}

bool takeFlag(QStringList& args, const QString& flag) {
    return args.removeAll(flag) > 0;
}

std::optional<QString> takeOption(QStringList& args, const QString& option) {
    const qsizetype at = args.indexOf(option);
    if (at < 0)
        return std::nullopt;
    if (at + 1 >= args.size())
        throw com::ComError(QStringLiteral("Falta el valor de %1.").arg(option));
    const QString value = args.at(at + 1);
    args.remove(at, 2);
    return value;
}

void requireNoMore(const QStringList& args) {
    if (!args.isEmpty())
        throw com::ComError(QStringLiteral("Argumento inesperado: %1").arg(args.first()));
}

void removeDatabaseFiles(const QString& path) {
    for (const QString& suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(path + suffix);
}

} // namespace

QString LedgerTool::usage() {
    return QStringLiteral(
        "Uso: ledger [--database ARCHIVO] ORDEN\n"
        "\n"
        "  init [--demo] [--password-stdin | --generate-password]\n"
        "        crea la base; con --demo, la empresa \"Empresa Ejemplo\" con clientes y\n"
        "        facturas abiertas y el usuario \"Supervisor\"\n"
        "  company add NOMBRE [--point-of-sale 0001]\n"
        "  user add NOMBRE --company EMPRESA... [--password-stdin | --generate-password]\n"
        "  user passwd NOMBRE [--password-stdin | --generate-password]\n"
        "  user disable NOMBRE | user enable NOMBRE\n"
        "  customers | invoices [--open] | receipts [--number N] | exports\n"
        "  where   muestra qué base se usa\n"
        "\n"
        "La base es un archivo de SQLite o una dirección "
        "postgresql://[usuario@]servidor[:puerto]/base\n"
        "(también ?host=/carpeta/del/socket), sin contraseña: PostgreSQL la toma de ~/.pgpass.\n"
        "Es la que indica --database, si no LEDGER_DATABASE, si no la línea database= de\n"
        "~/.config/cobranzas/ledger.conf, si no ~/.local/share/cobranzas/ledger.sqlite.\n"
        "Sin --password-stdin ni --generate-password, la contraseña se pide dos veces en la\n"
        "terminal, sin mostrarla.\n");
}

int LedgerTool::run(QStringList args) {
    try {
        databasePath_ = takeOption(args, QStringLiteral("--database"))
                            .value_or(Settings::defaultDatabasePath());
        if (args.isEmpty() || args.first() == QLatin1String("help") ||
            args.first() == QLatin1String("--help")) {
            (args.isEmpty() ? err_ : out_) << usage();
            return args.isEmpty() ? 2 : 0;
        }
        const QString command = args.takeFirst();
        if (command == QLatin1String("init"))
            return init(args);
        if (command == QLatin1String("company"))
            return company(args);
        if (command == QLatin1String("user"))
            return user(args);
        if (command == QLatin1String("customers"))
            return requireNoMore(args), customers();
        if (command == QLatin1String("invoices"))
            return invoices(args);
        if (command == QLatin1String("receipts"))
            return receipts(args);
        if (command == QLatin1String("exports"))
            return requireNoMore(args), exports();
        if (command == QLatin1String("where"))
            return requireNoMore(args), where();
        err_ << "Orden desconocida: " << command << "\n\n" << usage();
        return 2;
    } catch (const com::ComError& error) {
        err_ << "ledger: " << error.description() << '\n';
        return 1;
    }
}

int LedgerTool::init(const QStringList& arguments) {
    QStringList args = arguments;
    const bool demo = takeFlag(args, QStringLiteral("--demo"));
    const bool fromStdin = args.contains(QStringLiteral("--password-stdin"));
    const bool generate = args.contains(QStringLiteral("--generate-password"));
    if (!demo && (fromStdin || generate))
        throw com::ComError(QStringLiteral("Sólo init --demo crea un usuario y su contraseña."));
    const DatabaseLocation location = DatabaseLocation::parse(databasePath_);
    const QFileInfo file(location.filePath);
    if (!location.isServer() && file.exists() && (!file.isFile() || file.size() > 0))
        throw com::ComError(
            QStringLiteral("%1 ya existe; no se modificó.").arg(file.absoluteFilePath()));
    // Asked before anything is created, so that a mistyped password leaves no file behind.
    const QString password = demo ? obtainPassword(args, DemoLedger::supervisor) : QString();
    args.removeAll(QStringLiteral("--password-stdin"));
    args.removeAll(QStringLiteral("--generate-password"));
    requireNoMore(args);

    try {
        Settings settings = Settings::fromEnvironment();
        settings.databasePath = databasePath_;
        Database db(settings, Database::OpenMode::CreateFile);
        // The ledger holds the password hashes: only its owner reads it. SQLite gives its log
        // files the same permissions. On a server the database's own rights decide.
        if (!location.isServer())
            QFile::setPermissions(location.filePath, QFile::ReadOwner | QFile::WriteOwner);
        // PostgreSQL creates the tables inside the transaction too: a failure leaves none.
        WriteTransaction transaction(db);
        db.createSchema();
        if (demo)
            DemoLedger::create(db, password);
        transaction.commit();
    } catch (...) {
        if (!location.isServer())
            removeDatabaseFiles(location.filePath);
        throw;
    }
    out_ << "Base creada: " << location.display() << '\n';
    if (demo)
        out_ << "Empresa \"" << DemoLedger::company << "\", usuario \"" << DemoLedger::supervisor
             << "\".\n";
    reportGenerated(DemoLedger::supervisor);
    return 0;
}

int LedgerTool::company(const QStringList& arguments) {
    QStringList args = arguments;
    if (args.size() < 2 || args.first() != QLatin1String("add"))
        throw com::ComError(QStringLiteral("Uso: ledger company add NOMBRE"));
    args.removeFirst();
    const QString pointOfSale =
        takeOption(args, QStringLiteral("--point-of-sale")).value_or(QStringLiteral("0001"));
    const QString name = args.takeFirst();
    requireNoMore(args);
    auto db = openLedger();
    WriteTransaction transaction(*db);
    Administration(*db).addCompany(name, pointOfSale);
    transaction.commit();
    out_ << "Empresa agregada: " << name.trimmed() << '\n';
    return 0;
}

int LedgerTool::user(const QStringList& arguments) {
    QStringList args = arguments;
    if (args.size() < 2)
        throw com::ComError(QStringLiteral("Uso: ledger user add|passwd|disable|enable NOMBRE"));
    const QString action = args.takeFirst();
    const QString name = args.takeFirst();
    auto db = openLedger();
    Administration admin(*db);
    if (action == QLatin1String("add")) {
        QStringList companies;
        while (auto company = takeOption(args, QStringLiteral("--company")))
            companies.append(*company);
        if (companies.isEmpty())
            throw com::ComError(QStringLiteral("Indique al menos una empresa con --company."));
        if (admin.userId(name))
            throw com::ComError(QStringLiteral("El usuario «%1» ya existe.").arg(name.trimmed()));
        const QString password = obtainPassword(args, name);
        args.removeAll(QStringLiteral("--password-stdin"));
        args.removeAll(QStringLiteral("--generate-password"));
        requireNoMore(args);
        WriteTransaction transaction(*db);
        admin.addUser(name, password, companies);
        transaction.commit();
        out_ << "Usuario agregado: " << name.trimmed() << '\n';
    } else if (action == QLatin1String("passwd")) {
        if (!admin.userId(name))
            throw com::ComError(QStringLiteral("El usuario «%1» no existe.").arg(name.trimmed()));
        const QString password = obtainPassword(args, name);
        args.removeAll(QStringLiteral("--password-stdin"));
        args.removeAll(QStringLiteral("--generate-password"));
        requireNoMore(args);
        WriteTransaction transaction(*db);
        admin.setPassword(name, password);
        transaction.commit();
        out_ << "Contraseña cambiada: " << name.trimmed() << '\n';
    } else if (action == QLatin1String("disable") || action == QLatin1String("enable")) {
        requireNoMore(args);
        const bool enable = action == QLatin1String("enable");
        WriteTransaction transaction(*db);
        admin.setActive(name, enable);
        transaction.commit();
        out_ << (enable ? "Usuario habilitado: " : "Usuario deshabilitado: ") << name.trimmed()
             << '\n';
    } else {
        throw com::ComError(QStringLiteral("Orden de usuario desconocida: %1").arg(action));
    }
    reportGenerated(name.trimmed());
    return 0;
}

int LedgerTool::customers() {
    auto db = openLedger();
    QSqlQuery query =
        select(*db, QStringLiteral(
                        "SELECT co.name, c.code, c.name,"
                        " (SELECT CAST(COALESCE(SUM(i.open_amount), 0) AS BIGINT) FROM invoices i"
                        "  WHERE i.customer_id = c.id),"
                        " (SELECT CAST(COALESCE(SUM(a.open_amount), 0) AS BIGINT)"
                        "  FROM on_account_credits a"
                        "  WHERE a.customer_id = c.id)"
                        " FROM customers c JOIN companies co ON co.id = c.company_id"
                        " ORDER BY co.name, c.code"));
    std::vector<QStringList> rows;
    while (query.next())
        rows.push_back({query.value(0).toString(), query.value(1).toString(),
                        query.value(2).toString(), money(query.value(3)), money(query.value(4))});
    printTable(out_,
               {QStringLiteral("Empresa"), QStringLiteral("Cliente"), QStringLiteral("Nombre"),
                QStringLiteral("Saldo"), QStringLiteral("A cuenta")},
               rows, {3, 4});
    return 0;
}

int LedgerTool::invoices(const QStringList& arguments) {
    QStringList args = arguments;
    const bool openOnly = takeFlag(args, QStringLiteral("--open"));
    requireNoMore(args);
    auto db = openLedger();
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
    while (query.next())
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

int LedgerTool::receipts(const QStringList& arguments) {
    QStringList args = arguments;
    const auto number = takeOption(args, QStringLiteral("--number"));
    requireNoMore(args);
    auto db = openLedger();
    // "42" finds receipt 0001-00000042 of every company; "0001-00000042" that number exactly.
    QString wanted = number.value_or(QString()).trimmed();
    bool digitsOnly = false;
    wanted.toLongLong(&digitsOnly);
    if (number && digitsOnly)
        wanted = wanted.rightJustified(8, QLatin1Char('0'));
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
    std::vector<qint64> ids;
    while (query.next()) {
        ids.push_back(query.value(0).toLongLong());
        rows.push_back(
            {query.value(1).toString(), query.value(2).toString(),
             query.value(3).toString().left(10), query.value(4).toString(), money(query.value(5)),
             money(query.value(6)),
             query.value(8).toLongLong() > 0 ? QStringLiteral("sí") : QStringLiteral("no"),
             query.value(9).toString(), query.value(10).toString(), query.value(7).toString()});
    }
    query.finish();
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
        QSqlQuery lines = select(*db,
                                 QStringLiteral("SELECT l.line_no, i.kind, i.number, l.amount,"
                                                " i.open_amount FROM receipt_lines l"
                                                " JOIN invoices i ON i.id = l.invoice_id"
                                                " WHERE l.receipt_id = ? ORDER BY l.line_no"),
                                 {id});
        std::vector<QStringList> lineRows;
        while (lines.next())
            lineRows.push_back({lines.value(0).toString(), lines.value(1).toString(),
                                lines.value(2).toString(), money(lines.value(3)),
                                money(lines.value(4))});
        out_ << '\n';
        printTable(out_,
                   {QStringLiteral("Renglón"), QStringLiteral("Tipo"),
                    QStringLiteral("Comprobante"), QStringLiteral("Importe"),
                    QStringLiteral("Saldo actual")},
                   lineRows, {3, 4});
        QSqlQuery funds =
            select(*db,
                   QStringLiteral("SELECT f.line_no, f.kind, f.bank, f.value_number,"
                                  " f.value_date, f.amount, h.account"
                                  " FROM receipt_fund_lines f"
                                  " JOIN receipt_funds h ON h.receipt_id = f.receipt_id"
                                  " WHERE f.receipt_id = ? ORDER BY f.line_no"),
                   {id});
        std::vector<QStringList> fundRows;
        while (funds.next())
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

int LedgerTool::exports() {
    auto db = openLedger();
    QSqlQuery query =
        select(*db, QStringLiteral("SELECT co.name, r.number, c.code, r.amount, q.queued_at,"
                                   " q.exported_at FROM export_queue q"
                                   " JOIN receipts r ON r.id = q.receipt_id"
                                   " JOIN companies co ON co.id = r.company_id"
                                   " JOIN customers c ON c.id = r.customer_id"
                                   " ORDER BY q.id"));
    std::vector<QStringList> rows;
    while (query.next())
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

QString LedgerTool::obtainPassword(const QStringList& args, const QString& userName) {
    QString password;
    if (args.contains(QStringLiteral("--generate-password"))) {
        password = PasswordHash::generate();
        generated_ = password;
    } else if (args.contains(QStringLiteral("--password-stdin"))) {
        const auto line = readLine(false);
        if (!line)
            throw com::ComError(QStringLiteral("No se recibió la contraseña por la entrada."));
        password = *line;
    } else {
        if (!stdinIsTerminal())
            throw com::ComError(QStringLiteral("No hay una terminal para pedir la contraseña; "
                                               "use --password-stdin o --generate-password."));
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
    const QString weakness = PasswordHash::weakness(password);
    if (!weakness.isEmpty())
        throw com::ComError(weakness);
    return password;
}

void LedgerTool::reportGenerated(const QString& userName) {
    if (!generated_)
        return;
    out_ << "Contraseña de " << userName << " (se muestra sólo esta vez): " << *generated_ << '\n';
    generated_.reset();
}

int LedgerTool::where() {
    out_ << DatabaseLocation::parse(databasePath_).display() << '\n';
    return 0;
}

std::unique_ptr<Database> LedgerTool::openLedger() {
    Settings settings = Settings::fromEnvironment();
    settings.databasePath = databasePath_;
    return std::make_unique<Database>(settings, Database::OpenMode::ExistingLedger);
}

} // namespace ledger::tool
