#pragma once
// AudioTrackOption: one audio choice of the player's audio panel. `id` is the handle inside its
// adapter (what selectAudio() takes back). Equal over all four fields.
#include <QString>

#include <cstddef>
#include <optional>

namespace vezl {

struct AudioTrackOption {
    int id = 0;
    QString label;
    std::optional<QString> languageCode;
    bool isSelected = false;

    bool operator==(const AudioTrackOption&) const = default;
};

} // namespace vezl

template <>
struct std::hash<vezl::AudioTrackOption> {
    std::size_t operator()(const vezl::AudioTrackOption& option) const noexcept;
};
