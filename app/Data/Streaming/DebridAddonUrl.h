#pragma once
// DebridAddonUrl: the address of a generated debrid add-on without its token in it.
//
// The add-on server selects a debrid service by a path part "<segment>=<token>". Such an
// address would carry the token into the installed add-on list, its cloud mirror and every
// place that shows an add-on's address, so the list keeps a marker in the token's place
// ("<segment>=@vezl-debrid:<provider>"), and the token, which lives in the secret store, is
// put in only when a request is made, only for an address under the configured add-on server.
// Pure functions, any thread.
#include "app/Domain/DebridCredential.h"
#include "app/Domain/DebridProvider.h"

#include <QString>

#include <optional>
#include <vector>

namespace vezl {

class DebridAddonUrl {
public:
    // "<base>/<segment>=<token percent-encoded>/manifest.json": the address the server answers.
    // Only Unicode letters and digits of the token stay as they are.
    static QString manifestUrl(const QString& base, const QString& segment, const QString& token);
    // The same address with the provider's marker in place of the token: what is stored.
    static QString storedManifestUrl(const QString& base, const QString& segment, DebridProvider provider);

    static bool hasMarker(const QString& url);

    // `url` with the token of its marked provider put in. Unmarked addresses come back as they
    // are. A marked one gives nothing when it does not lie under `trustedBase` (an https
    // address) or no credential of its provider is given, so no token ever goes elsewhere.
    static std::optional<QString> withToken(const QString& url, const QString& trustedBase,
                                            const std::vector<DebridCredential>& credentials);

    // The token as it stands in an address (the raw token when it has no UTF-8 form).
    static QString encodedToken(const QString& token);
};

} // namespace vezl
