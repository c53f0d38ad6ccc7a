// bench_logon [--processes N]
//
// Times the first logon of fresh processes, half of them with user names that exist and half
// with names that do not, each name tried once and with a wrong password, against a ledger whose
// hashes have the production cost. A refusal must not tell the two apart by its time: the program
// prints both medians and a rank-sum test of the two samples, and exits 1 when the test finds
// them apart (|z| above 2.58, one chance in a hundred by noise alone).
#include "Administration.h"
#include "CommandLine.h"
#include "Database.h"
#include "SessionComponent.h"
#include "com/ComError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QString company = QStringLiteral("Empresa de Prueba");

QString knownName(int i) {
    return QStringLiteral("Usuario%1").arg(i, 3, 10, QLatin1Char('0'));
}

// One attempt, in the process started for it: prints the logon's milliseconds.
int attempt(const QString& database, const QString& user) {
    ledger::Settings settings = ledger::Settings::fromEnvironment();
    settings.databasePath = database;
    QElapsedTimer timer;
    timer.start();
    ledger::SessionComponent session(settings);
    QString message;
    const com::Boolean result =
        session.LogOnUser(user, QStringLiteral("clave-equivocada"), company, QString(), message);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (result == com::True || message != QStringLiteral("Usuario o contraseña incorrectos.")) {
        QTextStream(stderr) << "unexpected answer: " << message << '\n';
        return 1;
    }
    QTextStream(stdout) << ms << '\n';
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The rank-sum (Mann-Whitney) statistic of `a` against `b`, as a normal deviate.
double rankSumZ(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<std::pair<double, int>> all;
    for (double v : a)
        all.push_back({v, 0});
    for (double v : b)
        all.push_back({v, 1});
    std::sort(all.begin(), all.end());
    double rankSumA = 0;
    for (std::size_t i = 0; i < all.size();) {
        std::size_t j = i;
        while (j < all.size() && all[j].first == all[i].first)
            ++j;
        const double rank = (double(i) + double(j - 1)) / 2 + 1; // ties share their mean rank
        for (std::size_t k = i; k < j; ++k)
            if (all[k].second == 0)
                rankSumA += rank;
        i = j;
    }
    const double n1 = double(a.size()), n2 = double(b.size());
    const double u = rankSumA - n1 * (n1 + 1) / 2;
    return (u - n1 * n2 / 2) / std::sqrt(n1 * n2 * (n1 + n2 + 1) / 12);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    bench::CommandLine commandLine(
        QStringLiteral("The first logon of fresh processes with known and with unknown user "
                       "names: both medians and a rank-sum test of the two samples (exit code 1 "
                       "when it tells them apart)."));
    const QCommandLineOption processesOption(
        QStringLiteral("processes"),
        QStringLiteral("Processes with a known name, and as many with an unknown one (default "
                       "30)."),
        QStringLiteral("n"));
    // How the bench starts each measured process: one attempt of that user on that ledger.
    QCommandLineOption attemptOption(QStringLiteral("attempt"), QString(),
                                     QStringLiteral("ledger"));
    QCommandLineOption userOption(QStringLiteral("user"), QString(), QStringLiteral("name"));
    attemptOption.setFlags(QCommandLineOption::HiddenFromHelp);
    userOption.setFlags(QCommandLineOption::HiddenFromHelp);
    for (const QCommandLineOption& option : {processesOption, attemptOption, userOption})
        commandLine.addOption(option);
    commandLine.process(app);
    if (commandLine.isSet(attemptOption))
        return attempt(commandLine.value(attemptOption), commandLine.value(userOption));
    const int processes = int(commandLine.count(processesOption, 30, 2, 10000));
    QTextStream out(stdout);

    QTemporaryDir dir;
    ledger::Settings settings = ledger::Settings::fromEnvironment();
    settings.databasePath = dir.filePath(QStringLiteral("ledger.sqlite"));
    try {
        ledger::Database db(settings, ledger::Database::OpenMode::CreateFile);
        ledger::WriteTransaction transaction(db);
        db.createSchema();
        ledger::Administration admin(db);
        admin.addCompany(company);
        for (int i = 0; i < processes; ++i)
            admin.addUser(knownName(i), QStringLiteral("la-clave-de-%1").arg(i), {company});
        transaction.commit();
    } catch (const com::ComError& error) {
        QTextStream(stderr) << error.description() << '\n';
        return 1;
    }

    // Known and unknown alternate, so that a change in the machine's load touches both alike.
    std::vector<double> known, unknown;
    for (int i = 0; i < 2 * processes; ++i) {
        const bool isKnown = i % 2 == 0;
        const QString user = isKnown
                                 ? knownName(i / 2)
                                 : QStringLiteral("Nadie%1").arg(i / 2, 3, 10, QLatin1Char('0'));
        QProcess child;
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--attempt"), settings.databasePath, QStringLiteral("--user"), user});
        if (!child.waitForFinished(60000) || child.exitCode() != 0) {
            QTextStream(stderr) << child.readAllStandardError();
            return 1;
        }
        (isKnown ? known : unknown).push_back(child.readAllStandardOutput().trimmed().toDouble());
    }
    const double z = rankSumZ(known, unknown);
    out << "first logon of a fresh process, " << processes << " of each, "
        << QThread::idealThreadCount() << " cores\n";
    out << QStringLiteral("  known name:   median %1 ms (min %2, max %3)\n")
               .arg(median(known), 0, 'f', 1)
               .arg(*std::min_element(known.begin(), known.end()), 0, 'f', 1)
               .arg(*std::max_element(known.begin(), known.end()), 0, 'f', 1);
    out << QStringLiteral("  unknown name: median %1 ms (min %2, max %3)\n")
               .arg(median(unknown), 0, 'f', 1)
               .arg(*std::min_element(unknown.begin(), unknown.end()), 0, 'f', 1)
               .arg(*std::max_element(unknown.begin(), unknown.end()), 0, 'f', 1);
    const bool apart = std::abs(z) > 2.58;
    out << QStringLiteral("  rank-sum z = %1: %2\n")
               .arg(z, 0, 'f', 2)
               .arg(apart ? QStringLiteral("the two are told apart")
                          : QStringLiteral("no difference beyond noise"));
    return apart ? 1 : 0;
}
