#pragma once
// EmbeddedSubtitleOption: one subtitle track inside the media, as the own engine lists it for
// the subtitle panel. Equal over all fields.
#include <QString>

#include <optional>

namespace vezl {

struct EmbeddedSubtitleOption {
    int id = 0; // the engine's track id
    QString label;
    std::optional<QString> languageCode;
    bool isBitmap = false;
    bool isForced = false;
    bool isSdh = false;
    bool isSelected = false;

    bool operator==(const EmbeddedSubtitleOption&) const = default;
};

} // namespace vezl
