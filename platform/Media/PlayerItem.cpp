/*
 * Builds a player item whose duration starts unknown (NaN), and filters its stream list by kind
 * for the audio and subtitle choices.
 */
#include "platform/Media/PlayerItem.h"

#include <limits>

namespace plat {

PlayerItem::PlayerItem(std::string url, HttpHeaderFields headerFields)
    : m_url(std::move(url))
    , m_headerFields(std::move(headerFields))
    , m_duration(std::numeric_limits<double>::quiet_NaN())
{
}

PlayerItem::~PlayerItem() = default;

// Copies each stream of the given kind in list order; no match gives an empty vector.
static std::vector<MediaStreamInfo> ofKind(const std::vector<MediaStreamInfo>& all, MediaStreamInfo::Kind kind)
{
    std::vector<MediaStreamInfo> out;
    for (const auto& s : all)
        if (s.kind == kind) out.push_back(s);
    return out;
}

std::vector<MediaStreamInfo> PlayerItem::audioOptions() const
{
    return ofKind(m_streams, MediaStreamInfo::Kind::audio);
}

std::vector<MediaStreamInfo> PlayerItem::subtitleOptions() const
{
    return ofKind(m_streams, MediaStreamInfo::Kind::text);
}

} // namespace plat
