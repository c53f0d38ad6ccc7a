// Open and Save through the persistence format. The format's reader and writer live beside this
// file; this is where the record set hands a file over to them.
#include "ado/RecordsetImpl.h"

#include "com/ComError.h"

namespace ado {

namespace {

bool isPersistProvider(const QString& connection) {
    QString c = connection.trimmed();
    if (c.endsWith(QLatin1Char(';')))
        c.chop(1);
    const qsizetype eq = c.indexOf(QLatin1Char('='));
    return eq > 0 &&
           c.left(eq).trimmed().compare(QLatin1String("Provider"), Qt::CaseInsensitive) == 0 &&
           c.mid(eq + 1).trimmed().compare(QLatin1String("MSPersist"), Qt::CaseInsensitive) == 0;
}

} // namespace

void Recordset::Open(const QString& source, const QString& activeConnection, int, int, int) {
    if (d_->open)
        throw com::ComError(QStringLiteral("El conjunto de registros ya está abierto."));
    if (!isPersistProvider(activeConnection))
        throw com::ComError(
            QStringLiteral("Conexión no admitida: \"%1\". Solo se abren archivos con "
                           "\"Provider=MSPersist;\".")
                .arg(activeConnection));
    throw com::ComError(
        QStringLiteral("Abrir archivos de conjuntos de registros no está implementado: %1")
            .arg(source));
}

void Recordset::Save(const QString& path, int persistFormat) const {
    if (!d_->open)
        throw com::ComError(QStringLiteral("El conjunto de registros está cerrado."));
    if (persistFormat != 1)
        throw com::ComError(
            QStringLiteral("Formato de guardado no admitido: %1. Solo se guarda en XML (1).")
                .arg(persistFormat));
    throw com::ComError(
        QStringLiteral("Guardar conjuntos de registros no está implementado: %1").arg(path));
}

} // namespace ado
