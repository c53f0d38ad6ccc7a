/*
 * Hashes, checks and generates passwords through libsodium, and keeps one process-wide decoy hash
 * for logons whose user name is unknown. The decoy is either taken over from a stored hash or made
 * on demand, both under one mutex; verifyNothing then runs an ordinary verification against it and
 * drops the answer. Hashing, checking and generating initialise libsodium themselves, so callers
 * need no set-up step.
 */
#include "PasswordHash.h"

#include "com/ComError.h"

#include <sodium.h>

#include <mutex>

namespace ledger {
namespace {

void initialiseSodium() {
    // When the lambda throws, call_once leaves the flag unset, so the next caller tries again
    // instead of going on with an uninitialised library.
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw com::ComError(QStringLiteral("No se pudo iniciar la biblioteca criptográfica."));
    });
}

// The password as UTF-8 in a buffer that is wiped when it goes out of scope.
class SecretBytes {
public:
    explicit SecretBytes(const QString& text)
        : bytes_(text.toUtf8()) {}
    // Copying is deleted, so the buffer has one owner and data() reaches the bytes themselves, not
    // a detached copy.
    ~SecretBytes() { sodium_memzero(bytes_.data(), std::size_t(bytes_.size())); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    const char* data() const { return bytes_.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(bytes_.size()); }

private:
    QByteArray bytes_;
};

} // namespace

QByteArray PasswordHash::hash(const QString& password, const HashCost& cost) {
    initialiseSodium();
    SecretBytes secret(password);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, secret.data(), secret.size(), cost.opsLimit, cost.memLimit) != 0)
        throw com::ComError(QStringLiteral("No hay memoria suficiente para cifrar la contraseña."));
    return QByteArray(out);
}

bool PasswordHash::verify(const QByteArray& hash, const QString& password) {
    initialiseSodium();
    // A well-formed hash and its terminator fit in crypto_pwhash_STRBYTES, so anything longer is
    // refused before libsodium reads it.
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    SecretBytes secret(password);
    return crypto_pwhash_str_verify(hash.constData(), secret.data(), secret.size()) == 0;
}

namespace {

// A hash of a random text made with the cost of the stored hashes.
struct Decoy {
    // Guards the two fields below, which change together: the cost tells whether the hash still
    // suits the caller's setting.
    std::mutex mutex;
    HashCost cost;
    QByteArray hash;
};

Decoy& decoy() {
    static Decoy instance;
    return instance;
}

} // namespace

bool PasswordHash::useDecoy(const QByteArray& hash, const HashCost& cost) {
    initialiseSodium();
    // needs_rehash answers 0 only for a well-formed Argon2id hash of exactly these limits.
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES ||
        crypto_pwhash_str_needs_rehash(hash.constData(), cost.opsLimit, cost.memLimit) != 0)
        return false;
    Decoy& d = decoy();
    std::lock_guard lock(d.mutex);
    d.hash = hash;
    d.cost = cost;
    return true;
}

QByteArray PasswordHash::prepareDecoy(const HashCost& cost) {
    Decoy& d = decoy();
    // Held during the hashing too, so that threads arriving together make one decoy and the later
    // ones reuse it. hash() does not take this mutex, so calling it here cannot deadlock.
    std::lock_guard lock(d.mutex);
    if (!d.hash.isEmpty() && d.cost.opsLimit == cost.opsLimit && d.cost.memLimit == cost.memLimit)
        return d.hash;
    initialiseSodium();
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    d.hash = hash(QString::fromLatin1(
                      QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex()),
                  cost);
    d.cost = cost;
    return d.hash;
}

void PasswordHash::verifyNothing(const QString& password, const HashCost& cost) {
    // prepareDecoy returns a copy and has released the mutex by the time verify starts, so
    // simultaneous refusals do not wait for each other's verification.
    verify(prepareDecoy(cost), password);
}

QString PasswordHash::generate(int length) {
    initialiseSodium();
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    for (int i = 0; i < length; ++i)
        password += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    return password;
}

void PasswordHash::wipe(std::string& secret) {
    // Must precede clear(): afterwards size() would be 0 and nothing would be overwritten.
    sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

QString PasswordHash::weakness(const QString& password) {
    if (password.size() < 8)
        return QStringLiteral("La contraseña debe tener al menos 8 caracteres.");
    if (password.trimmed().isEmpty())
        return QStringLiteral("La contraseña no puede ser sólo espacios.");
    return {};
}

} // namespace ledger
