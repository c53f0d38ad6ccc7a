#pragma once

#include "Settings.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace ledger {

// Argon2id password hashes in libsodium's self-describing text form. The clear password is
// never stored or logged; the buffers that held it are wiped.
class PasswordHash {
public:
    // Returns the hash of the password. Raises com::ComError when libsodium cannot hash (out of
    // memory).
    static QByteArray hash(const QString& password, const HashCost& cost);
    // True when the password matches the hash; false for a wrong password or a malformed hash.
    static bool verify(const QByteArray& hash, const QString& password);
    // Spends about the time of a verification against a hash of the given cost, so that an
    // unknown user name is not told apart from a wrong password by the time a refusal takes.
    static void verifyNothing(const QString& password, const HashCost& cost);
    // Makes the hash that verifyNothing checks against, when the process has none of that cost
    // yet, and returns it: the time of a hash, spent when the ledger opens rather than at a logon.
    static QByteArray prepareDecoy(const HashCost& cost);
    // Takes `decoy`, a hash made before (kept in the ledger), as the one verifyNothing checks
    // against; false, taking nothing, when it is not a hash of that cost.
    static bool useDecoy(const QByteArray& decoy, const HashCost& cost);
    // A random password of `length` characters from letters and digits that are hard to confuse.
    static QString generate(int length = 16);
    // Overwrites a buffer that held a password.
    static void wipe(std::string& secret);
    // Why the password is not acceptable, or an empty text when it is.
    static QString weakness(const QString& password);
};

} // namespace ledger
