/*
 * Gives a source the label that is shown for it, and hashes it over the same seven members that
 * equality compares, so sources that are equal always hash alike.
 */
#include "app/Data/Streaming/HlsStreamSource.h"

#include <QHash>

namespace vezl {

QString HlsStreamSource::displayLabel() const
{
    if (label && !label->isEmpty()) return *label;
    if (sourceKey && !sourceKey->isEmpty()) return *sourceKey;
    return QStringLiteral("Source");
}

} // namespace vezl

namespace {

void mix(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); }

// An absent text mixes 0 and a present one mixes its hash plus 1, so an absent label and a present
// empty label usually feed different values.
void mixText(std::size_t& seed, const std::optional<QString>& text) { mix(seed, text ? qHash(*text) + 1 : 0); }

} // namespace

std::size_t std::hash<vezl::HlsStreamSource>::operator()(const vezl::HlsStreamSource& source) const noexcept
{
    std::size_t seed = qHash(source.url);
    mixText(seed, source.label);
    mixText(seed, source.sourceKey);
    mix(seed, static_cast<std::size_t>(source.mediaKind));
    mixText(seed, source.subtitleUrl);
    mixText(seed, source.httpUserAgent);
    mixText(seed, source.httpReferer);
    return seed;
}
