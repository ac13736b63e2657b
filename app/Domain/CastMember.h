#pragma once
// CastMember: one person of a title's cast, identified by the catalogue's person id.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vezl {

class ValueHasher;

struct CastMember {
    std::int64_t id = 0;
    QString name;                      // may be empty
    std::optional<QString> character;  // never empty when present
    std::optional<QString> profileUrl; // absolute

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const CastMember& a, const CastMember& b);
};

} // namespace vezl

template <>
struct std::hash<vezl::CastMember> {
    std::size_t operator()(const vezl::CastMember& value) const noexcept;
};
