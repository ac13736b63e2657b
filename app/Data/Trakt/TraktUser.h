#pragma once
// TraktUser: the signed-in user.
#include <QString>

#include <optional>

namespace vezl {

class TraktJsonReader;

struct TraktUser {
    QString username;
    std::optional<QString> name;

    bool operator==(const TraktUser&) const = default;
    static TraktUser decode(const TraktJsonReader& in);
};

} // namespace vezl
