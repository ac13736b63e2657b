#pragma once
// StremioManifest: the part of an add-on's manifest.json the installer reads, decoded
// strictly: every key may be missing or null and other keys are ignored, but a key present with
// a value of another type ("name" a number, "types" an object, a list holding a non-string)
// makes the manifest undecodable. A "resources" element is a resource name or an object whose
// "name" is the resource name (empty when missing or not text); any other element makes the
// manifest undecodable. Bodies over 32 MiB are refused unread. Pure, any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vezl {

struct StremioManifest {
    static constexpr qsizetype maxBodyBytes = 32ll * 1024 * 1024;

    std::optional<QString> name;
    std::optional<QStringList> resources; // resource names, either element form
    std::optional<QStringList> types;
    std::optional<QStringList> idPrefixes;

    // Whether a resource is named exactly "stream".
    bool offersStreams() const;

    static std::optional<StremioManifest> decode(const QByteArray& body);
};

} // namespace vezl
