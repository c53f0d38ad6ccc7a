/*
 * Installs the Spanish parser messages before rsxml::run parses the arguments, and returns its
 * result as exit code.
 */
#include "ParserMessages.h"
#include "RsxmlCommands.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    cli::ParserMessages spanish;
    QCoreApplication::installTranslator(&spanish);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return rsxml::run(arguments, stdout, stderr);
}
