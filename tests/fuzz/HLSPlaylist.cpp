// Arbitrary bytes as a live HLS playlist: parsing either refuses them as an invalid playlist or
// gives a model that holds what the ingest relies on (a master playlist has variants and every
// kept rendition's group; a media playlist has segments whose sequence numbers fit in 64 bits);
// CR-LF line ends read like LF ones; the tracker joins any media playlist near its end.
#include "engine/IO/HLSIngest/HLSIngestError.h"
#include "engine/IO/HLSIngest/HLSPlaylistParser.h"
#include "engine/IO/HLSIngest/HLSPlaylistTracker.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

using namespace brisen;

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

std::optional<HLSPlaylist> parsed(std::string_view text)
{
    try {
        return HLSPlaylistParser::parse(text);
    } catch (const HLSIngestError& e) {
        check(e.kind() == HLSIngestError::Kind::playlistInvalid && !e.reason().empty());
        return std::nullopt;
    }
}

void checkModel(const HLSPlaylist& playlist)
{
    if (const auto* master = std::get_if<HLSMasterPlaylist>(&playlist)) {
        check(!master->variants.empty());
        for (const auto& r : master->audioRenditions) check(master->audioGroupIDs.count(r.groupID) == 1);
        check(master->audioGroupIDs.size() <= master->audioRenditions.size());
        return;
    }
    const auto& media = std::get<HLSMediaPlaylist>(playlist);
    check(!media.segments.empty());
    check(media.mediaSequence <=
          std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(media.segments.size()));
    for (const auto& s : media.segments) {
        check(!s.uri.empty() && s.uri.front() != '#');
        check(!s.crypt || media.isEncrypted);
    }
    // Joined: the newest one to three segments; the same window again brings nothing new.
    HLSPlaylistTracker tracker;
    const auto joined = tracker.newSegments(media);
    check(!joined.empty() && joined.size() <= 3 && joined.size() <= media.segments.size());
    check(joined.back() == media.segments.back());
    check(tracker.newSegments(media).empty() && tracker.emptyRefreshCount == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto playlist = parsed(text);
    if (playlist) checkModel(*playlist);

    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string_view("\r\n") : std::string_view(&c, 1);
    if (crlf.size() <= HLSPlaylistParser::kMaxPlaylistBytes) check(parsed(crlf) == playlist);

    for (const auto line : HLSPlaylistParser::lines(text)) {
        for (const char* name : {"URI", "IV", "BANDWIDTH"}) {
            const auto value = HLSPlaylistParser::attribute(name, line);
            check(!value ||
                  (value->data() >= line.data() && value->data() + value->size() <= line.data() + line.size()));
        }
    }
    return 0;
}
