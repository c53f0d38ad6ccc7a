#pragma once

#include <QDateTime>
#include <QString>

namespace ledger {

// The form under which user and company names are looked up: letter case and surrounding
// blanks do not tell two names apart.
inline QString nameKey(const QString& name) {
    return name.trimmed().toCaseFolded();
}

// Timestamps of the ledger: UTC, ISO 8601 with milliseconds, so that texts sort as times do.
inline QString timestampText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace ledger
