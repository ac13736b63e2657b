// Catalogue answers from the network (or a proxy) on their way into records and list entries.
// The first byte picks the record (modulo 11, so "B" to "L" name them in text seeds);
// the rest is the body. Decoding either succeeds or throws
// TmdbDecodeError; anything else (a crash, another exception) is a fault.
#include "app/Data/Tmdb/ContentFilter.h"
#include "app/Data/Tmdb/ImdbSuggestResponse.h"
#include "app/Data/Tmdb/TmdbDocument.h"
#include "app/Data/Tmdb/TmdbEpisodeGroupDetail.h"
#include "app/Data/Tmdb/TmdbEpisodeGroupsResponse.h"
#include "app/Data/Tmdb/TmdbEpisodeIds.h"
#include "app/Data/Tmdb/TmdbFindResponse.h"
#include "app/Data/Tmdb/TmdbListResponse.h"
#include "app/Data/Tmdb/TmdbMovieDetail.h"
#include "app/Data/Tmdb/TmdbSeasonDetail.h"
#include "app/Data/Tmdb/TmdbTvCounts.h"
#include "app/Data/Tmdb/TmdbTvDetail.h"

#include <cstdint>
#include <cstdlib>

using namespace vezl;

namespace {

void mapList(const std::vector<TmdbListItem>& items)
{
    for (const auto& item : ContentFilter::sanitizeSearch(ContentFilter::sanitizeRail(items))) {
        const ListItem mapped = item.toDomain(ContentType::movie);
        if (mapped.tmdbId != item.id) std::abort();
    }
}

void decodeOne(std::uint8_t selector, const QByteArray& body)
{
    switch (selector % 11) {
    case 0: mapList(decodeTmdbBody<TmdbListResponse>(body).results); break;
    case 1: {
        const auto found = decodeTmdbBody<TmdbFindResponse>(body);
        mapList(found.movieResults);
        mapList(found.tvResults);
        break;
    }
    case 2: {
        const MovieDetail detail = decodeTmdbBody<TmdbMovieDetail>(body).toDomain();
        if (detail.cast.size() > 12) std::abort();
        break;
    }
    case 3: {
        const TvDetail detail = decodeTmdbBody<TmdbTvDetail>(body).toDomain();
        for (const auto& season : detail.seasons) {
            if (season.seasonNumber <= 0) std::abort();
        }
        break;
    }
    case 4: (void)decodeTmdbBody<TmdbSeasonDetail>(body); break;
    case 5: (void)decodeTmdbBody<std::optional<TmdbSeasonEpisode>>(body); break;
    case 6: (void)decodeTmdbBody<std::optional<TmdbEpisodeIds>>(body); break;
    case 7: (void)decodeTmdbBody<std::optional<TmdbTvCounts>>(body); break;
    case 8: (void)decodeTmdbBody<std::optional<TmdbEpisodeGroupsResponse>>(body); break;
    case 9: (void)decodeTmdbBody<std::optional<TmdbEpisodeGroupDetail>>(body); break;
    case 10: (void)decodeTmdbBody<ImdbSuggestResponse>(body); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        decodeOne(data[0], body);
    } catch (const TmdbDecodeError&) {
        // the one way a malformed document may end
    }
    return 0;
}
