/*
 * Serves the fixed avatar palettes: twelve colour values and sixteen icon names, each built once
 * in a function-local static and returned by reference. It also picks a random colour, preferring
 * ones no other profile uses yet.
 */
#include "app/Data/Persistence/ProfileAvatar.h"

#include <QRandomGenerator>

#include <vector>

namespace vezl {

const std::array<std::uint32_t, 12>& ProfileAvatar::colors()
{
    // Built on the first call only, and the language initialises it exactly once even with
    // concurrent callers, so the returned reference stays valid for the program's life.
    static const std::array<std::uint32_t, 12> palette{0xB3261E, 0xCA6B00, 0xCFA800, 0x5A7E60, 0x386BC4, 0x7541BB,
                                                       0x8F4287, 0xB04A6E, 0x1E5F8C, 0x4E7A2A, 0x9A5B33, 0x37474F};
    return palette;
}

const std::array<QString, 16>& ProfileAvatar::symbols()
{
    static const std::array<QString, 16> names{QStringLiteral("person.fill"),     QStringLiteral("face.smiling.fill"),
                                               QStringLiteral("crown.fill"),      QStringLiteral("star.fill"),
                                               QStringLiteral("heart.fill"),      QStringLiteral("bolt.fill"),
                                               QStringLiteral("leaf.fill"),       QStringLiteral("flame.fill"),
                                               QStringLiteral("moon.stars.fill"), QStringLiteral("gamecontroller.fill"),
                                               QStringLiteral("pawprint.fill"),   QStringLiteral("teddybear.fill"),
                                               QStringLiteral("sparkles"),        QStringLiteral("camera.fill"),
                                               QStringLiteral("music.note"),      QStringLiteral("globe")};
    return names;
}

std::uint32_t ProfileAvatar::randomColor(const QSet<std::uint32_t>& used)
{
    std::vector<std::uint32_t> candidates;
    // Keeps palette order; for example, with two palette colours in `used`, ten candidates remain.
    for (auto colour : colors()) {
        if (!used.contains(colour)) candidates.push_back(colour);
    }
    auto* random = QRandomGenerator::global();
    // Every colour is taken, so the pick falls back to the whole palette; the result is still
    // always a palette entry.
    if (candidates.empty()) return colors()[random->bounded(int(colors().size()))];
    return candidates[random->bounded(int(candidates.size()))];
}

} // namespace vezl
