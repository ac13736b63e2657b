#pragma once
// CodeHash: the form in which four-digit lock codes (the application code and profile codes)
// are stored: "pbkdf2$<iterations>$<salt>$<hash>", PBKDF2-HMAC-SHA256 with a random 16-byte
// salt, salt and hash in base64. Codes are compared by hash, in constant time. Four digits
// stay weak against someone holding the stored value; the hash keeps the code out of sight
// (files, the cloud mirror, the screens) rather than making it unguessable.
#include <QString>

namespace vezl {

class CodeHash {
public:
    static constexpr int defaultIterations = 100000;

    // A fresh salt each call, so two hashes of one code differ.
    static QString make(const QString& code, int iterations = defaultIterations);
    // False for a stored value that is not a well-formed hash.
    static bool verify(const QString& code, const QString& stored);
    static bool isHash(const QString& stored);
};

} // namespace vezl
