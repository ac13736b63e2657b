#pragma once
// TraktCatalogue: what the Trakt sync asks of the catalogue: film and series details (titles in
// "ar-SA", poster at w342, backdrop at w1280) to fill pulled entries, and an episode's own ids
// when the catalogue's episode mapping renumbers it. The catalogue repository implements it;
// the sync holds it weakly (a QPointer) and does without it when it is gone.
#include "app/Domain/MovieDetail.h"
#include "app/Domain/TvDetail.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace vezl {

class TraktCatalogue : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    struct EpisodeIds {
        std::optional<std::int64_t> tmdbId;
        std::optional<QString> imdbId;
    };

    // Throw on any request or decoding failure.
    virtual QCoro::Task<MovieDetail> movieDetail(std::int64_t tmdbId) = 0;
    virtual QCoro::Task<TvDetail> tvDetail(std::int64_t tmdbId) = 0;
    // Nothing when the mapping keeps the episode's numbering; never throws.
    virtual QCoro::Task<std::optional<EpisodeIds>> episodeTraktIds(std::int64_t tmdbId, std::int64_t seasonNumber,
                                                                   std::int64_t episodeNumber) = 0;
};

} // namespace vezl
