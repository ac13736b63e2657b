/*
 * Creates and checks stored lock-code hashes of the form "pbkdf2$iterations$salt$hash". make draws
 * a fresh salt, derives the hash and formats the string. verify parses a stored value, re-derives
 * the hash with its salt and iteration count, and compares the two. isHash only checks the format.
 */
#include "app/Data/Persistence/CodeHash.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace vezl {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// Refuses stored values that would make a check take minutes.
constexpr int kMaxIterations = 10000000;

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

std::optional<Parsed> parse(const QString& stored)
{
    const QStringList parts = stored.split(u'$');
    // Exactly four "$"-separated parts are required, so any extra "$" makes the value unreadable.
    if (parts.size() != 4 || parts[0] != u"pbkdf2") return std::nullopt;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > kMaxIterations) return std::nullopt;
    auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    auto hash = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The salt may have any non-empty length, but the hash must decode to exactly 32 bytes; any
    // invalid base64 character aborts decoding.
    if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.size() != kHashBytes) return std::nullopt;
    return Parsed{iterations, salt.decoded, hash.decoded};
}

QByteArray derive(const QString& code, const QByteArray& salt, int iterations)
{
    // The code is hashed as its UTF-8 bytes.
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, code.toUtf8(), salt, iterations, kHashBytes);
}

} // namespace

QString CodeHash::make(const QString& code, int iterations)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray hash = derive(code, salt, iterations);
    return QStringLiteral("pbkdf2$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool CodeHash::verify(const QString& code, const QString& stored)
{
    const auto parsed = parse(stored);
    if (!parsed) return false;
    const QByteArray candidate = derive(code, parsed->salt, parsed->iterations);
    if (candidate.size() != parsed->hash.size()) return false;
    unsigned char diff = 0;
    // ORs the XOR of every byte pair without stopping early, so the time taken does not depend on
    // where the first mismatch lies.
    for (qsizetype i = 0; i < candidate.size(); ++i) diff |= static_cast<unsigned char>(candidate[i] ^ parsed->hash[i]);
    return diff == 0;
}

bool CodeHash::isHash(const QString& stored) { return parse(stored).has_value(); }

} // namespace vezl
