#pragma once
// ProfileEditorTarget: what the profile editor is opened for, a new profile or an existing
// one. Its identity is "create" or the edited profile's id.
#include "app/Domain/ProfileRecord.h"

#include <QString>

#include <optional>

namespace vezl {

struct ProfileEditorTarget {
    enum class Kind { create, edit };

    Kind kind = Kind::create;
    std::optional<ProfileRecord> record; // present exactly for `edit`

    static ProfileEditorTarget create() { return {}; }
    static ProfileEditorTarget edit(ProfileRecord r) { return {Kind::edit, std::move(r)}; }

    QString id() const { return kind == Kind::create ? QStringLiteral("create") : record->id; }
    bool operator==(const ProfileEditorTarget&) const = default;
};

} // namespace vezl
