#pragma once
// TraktLinkState: what the account link of the active profile is now. `code` is set only while
// a sign-in waits for the user (pendingCode), `username` only when linked (may be empty).
#include "app/Data/Trakt/TraktDeviceCode.h"

#include <QString>

#include <optional>

namespace vezl {

struct TraktLinkState {
    enum class Kind { pendingCode, linked, unlinked };

    Kind kind = Kind::unlinked;
    std::optional<TraktDeviceCode> code;
    QString username;

    static TraktLinkState pending(TraktDeviceCode code) { return {Kind::pendingCode, std::move(code), {}}; }
    static TraktLinkState linkedAs(QString username) { return {Kind::linked, std::nullopt, std::move(username)}; }
    static TraktLinkState unlinked() { return {}; }

    bool isLinked() const { return kind == Kind::linked; }
    bool isPending() const { return kind == Kind::pendingCode; }
    bool operator==(const TraktLinkState&) const = default;
};

} // namespace vezl
