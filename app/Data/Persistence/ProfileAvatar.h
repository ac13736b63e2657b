#pragma once
// ProfileAvatar: the palettes profile avatars are drawn from. Symbols are the icon names the
// profiles store; the icon table maps each to a glyph.
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>

namespace vezl {

class ProfileAvatar {
public:
    ProfileAvatar() = delete;

    static const std::array<std::uint32_t, 12>& colors();
    static const std::array<QString, 16>& symbols();

    // A colour of the palette not in `used`, uniformly at random; any of the twelve when all
    // are used.
    static std::uint32_t randomColor(const QSet<std::uint32_t>& used);
};

} // namespace vezl
