#pragma once
// The routes: plain values naming a place to go or a title to play. AppRoute is one page of
// the main shell's navigation path; PlayRoute a catalogue title or live channel to play;
// DubbedPlayRoute one episode of the dubbed catalogue; GenreRoute a genre page.
//
// Equality compares every field in declaration order; texts compare as canonically equivalent
// Unicode (composed and decomposed forms are equal) and hash alike. Optionals are equal when
// both are absent or both hold equal values, so an absent address differs from an empty one.
// Hashes are for in-process containers only. Values; any thread.
#include "app/Domain/ContentType.h"
#include "app/Domain/DubbedCategory.h"
#include "app/Domain/DubbedKind.h"
#include "app/Domain/DubbedSeries.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

namespace vezl {

class ValueHasher;

struct PlayRoute {
    ContentType type = ContentType::movie; // a live channel is built as a film
    QString imdbId;                        // "tmdb:<id>" for a title without one; empty for a channel
    std::optional<std::int64_t> tmdbId;
    QString title;
    std::optional<std::int64_t> season;
    std::optional<std::int64_t> episode;
    std::int64_t resumeAt = 0; // whole seconds; 0 starts at the beginning
    std::optional<QString> posterUrl;
    std::optional<QString> backdropUrl;
    std::optional<QString> logoUrl;
    std::optional<QString> directUrl; // played without add-on resolution
    bool isLive = false;
    std::optional<QString> downloadId;

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const PlayRoute& a, const PlayRoute& b);
};

struct GenreRoute {
    std::int64_t id = 0;
    QString name;
    ContentType contentType = ContentType::movie;
    bool anime = false;

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const GenreRoute& a, const GenreRoute& b);
};

struct DubbedPlayRoute {
    QString seriesTitle;
    QString seriesSlug;
    QString seriesId;
    std::int64_t episodeNumber = 0;
    QString ep;
    DubbedKind kind = DubbedKind::series;
    std::optional<QString> posterUrl;

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const DubbedPlayRoute& a, const DubbedPlayRoute& b);
};

// One page of the navigation path. The case index (hashed before the payload) is the order of
// the alternatives below.
class AppRoute {
public:
    struct MovieDetail {
        std::int64_t tmdbId = 0;
        bool operator==(const MovieDetail&) const = default;
    };
    struct SeriesDetail {
        std::int64_t tmdbId = 0;
        bool operator==(const SeriesDetail&) const = default;
    };
    using Payload =
        std::variant<MovieDetail, SeriesDetail, PlayRoute, GenreRoute, DubbedSeries, DubbedPlayRoute, DubbedCategory>;
    enum class Case { movieDetail, seriesDetail, player, genre, dubbedDetail, dubbedPlayer, dubbedCatalog };

    static AppRoute movieDetail(std::int64_t tmdbId) { return AppRoute(MovieDetail{tmdbId}); }
    static AppRoute seriesDetail(std::int64_t tmdbId) { return AppRoute(SeriesDetail{tmdbId}); }
    // The film page for `movie`, the series page for `tv`.
    static AppRoute detail(std::int64_t tmdbId, ContentType type);
    static AppRoute player(PlayRoute route) { return AppRoute(std::move(route)); }
    static AppRoute genre(GenreRoute route) { return AppRoute(std::move(route)); }
    static AppRoute dubbedDetail(DubbedSeries series) { return AppRoute(std::move(series)); }
    static AppRoute dubbedPlayer(DubbedPlayRoute route) { return AppRoute(std::move(route)); }
    static AppRoute dubbedCatalog(DubbedCategory category) { return AppRoute(category); }

    Case kind() const { return static_cast<Case>(m_payload.index()); }
    const Payload& payload() const { return m_payload; }
    // The TMDB id of a detail route; nothing for the other cases.
    std::optional<std::int64_t> detailTmdbId() const;

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const AppRoute& a, const AppRoute& b);

private:
    explicit AppRoute(Payload payload)
        : m_payload(std::move(payload))
    {
    }
    Payload m_payload;
};

} // namespace vezl

template <>
struct std::hash<vezl::PlayRoute> {
    std::size_t operator()(const vezl::PlayRoute& value) const noexcept;
};
template <>
struct std::hash<vezl::GenreRoute> {
    std::size_t operator()(const vezl::GenreRoute& value) const noexcept;
};
template <>
struct std::hash<vezl::DubbedPlayRoute> {
    std::size_t operator()(const vezl::DubbedPlayRoute& value) const noexcept;
};
template <>
struct std::hash<vezl::AppRoute> {
    std::size_t operator()(const vezl::AppRoute& value) const noexcept;
};
