#pragma once
// EpisodeCatalog: the two catalogue look-ups subtitle discovery makes for an episode. The
// application's catalogue repository answers them; tests give a fake. Neither throws: a failed
// request, a missing value or a cancelled token give absent.
#include "platform/Dispatch/CancelToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace vezl {

class EpisodeCatalog {
public:
    virtual ~EpisodeCatalog() = default;

    // The episode's name in "en-US"; absent when missing or empty.
    virtual QCoro::Task<std::optional<QString>> episodeName(std::int64_t tmdbId, std::int64_t seasonNumber,
                                                            std::int64_t episodeNumber, plat::CancelToken token) = 0;
    // The episode's own IMDb id when it begins with "tt".
    virtual QCoro::Task<std::optional<QString>> episodeImdbId(std::int64_t tmdbId, std::int64_t seasonNumber,
                                                              std::int64_t episodeNumber, plat::CancelToken token) = 0;
};

} // namespace vezl
