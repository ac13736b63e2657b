/*
 * Builds the catalogue's list, detail, related-title, discover and genre-id requests, sends each
 * through TmdbClient in a chosen language, and maps the decoded records to domain values. Each
 * public method only forwards to a static State coroutine, handing it a copy of the shared state
 * pointer. List answers pass through ContentFilter::sanitizeRail before mapping, except the Arabic
 * overview map. The optional lookups catch failures, let cancellations through via isCancellation,
 * log the rest with failureText and answer empty; the other operations let the client's error
 * reach the caller.
 */
#include "app/Data/Tmdb/TmdbRepository.h"

#include "app/Data/Tmdb/ContentFilter.h"
#include "app/Data/Tmdb/TmdbGenreIdsOnly.h"
#include "app/Data/Tmdb/TmdbListResponse.h"
#include "app/Data/Tmdb/TmdbLog.h"
#include "app/Data/Tmdb/TmdbMovieDetail.h"
#include "app/Data/Tmdb/TmdbRepositoryState.h"
#include "app/Data/Tmdb/TmdbTvDetail.h"

#include "platform/Net/PercentEncoding.h"

#include <QStringList>

#include <unordered_set>
#include <utility>

namespace vezl {

namespace {

using Language = TmdbClient::Language;
using Params = TmdbClient::Params;

const Language& arabic()
{
    // Built once, on first use, and shared by every Arabic request afterwards.
    static const Language language = Language::tag(QStringLiteral("ar-SA"));
    return language;
}

QString titlePath(ContentType type, std::int64_t tmdbId)
{
    // For example, movie 550 gives "/movie/550" and series 1399 gives "/tv/1399"; every type other
    // than movie takes the series path.
    return (type == ContentType::movie ? QStringLiteral("/movie/") : QStringLiteral("/tv/")) + decimal(tmdbId);
}

std::vector<ListItem> mapAll(const std::vector<TmdbListItem>& items, ContentType type)
{
    std::vector<ListItem> mapped;
    // Reserving the input size avoids regrowth; the output keeps input order, one item per entry.
    mapped.reserve(items.size());
    for (const auto& item : items) mapped.push_back(item.toDomain(type));
    return mapped;
}

Params detailParams()
{
    // One detail request brings external ids, images, credits and translations together, and
    // limits image languages to the listed tags.
    return {{QStringLiteral("append_to_response"), QStringLiteral("external_ids,images,credits,translations")},
            {QStringLiteral("include_image_language"), QStringLiteral("ar,en,null")}};
}

// Series know other genres than films: the film ids with a series counterpart are translated.
std::int64_t seriesGenre(std::int64_t filmGenre)
{
    // Ids without a case pass through unchanged, so an id that is already a series id stays as it
    // is.
    switch (filmGenre) {
    case 12:
    case 28: return 10759; // action & adventure
    case 14:
    case 878: return 10765; // sci-fi & fantasy
    case 27:
    case 53: return 9648; // mystery
    case 36:
    case 10749: return 18;    // drama
    case 10752: return 10768; // war & politics
    default: return filmGenre;
    }
}

QString joined(const std::vector<std::int64_t>& ids, QChar separator)
{
    QStringList parts;
    for (const auto id : ids) parts.append(decimal(id));
    return parts.join(separator);
}

QString discoverGenres(const DiscoverSpec& spec)
{
    std::vector<std::int64_t> ids;
    std::unordered_set<std::int64_t> seen;
    for (const auto genre : spec.genres) {
        // Only series specs are translated; film specs keep their ids as given.
        const auto id = spec.type == ContentType::tv ? seriesGenre(genre) : genre;
        // Two film ids can map to one series id: for a series, {12, 28} both become 10759 and the
        // set keeps only the first, so the text is "10759".
        if (seen.insert(id).second) ids.push_back(id);
    }
    // The any mode joins with '|', every other mode with ','; discoverParams only calls this when
    // genres is not empty.
    return joined(ids, spec.genreMode == DiscoverSpec::GenreMode::any ? u'|' : u',');
}

// The shortest text that reads back as the same value, always with a fractional part ("7.0").
QString ratingText(double value)
{
    // Shortest form that reads back the same: 7 prints as "7", 7.5 as "7.5".
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // The 'n' test leaves "nan" and "inf" untouched and the 'e' test leaves exponent forms such as
    // "1e+20" alone, so only plain integers like "7" become "7.0".
    const bool plainInteger = !text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n');
    if (plainInteger) text += QStringLiteral(".0");
    return text;
}

Params discoverParams(const DiscoverSpec& spec, std::int64_t page)
{
    // These four keys are always sent: adult titles are always excluded, and the vote-count floor
    // and page are written even when zero.
    Params params{{QStringLiteral("sort_by"), spec.sortBy},
                  {QStringLiteral("include_adult"), QStringLiteral("false")},
                  {QStringLiteral("vote_count.gte"), decimal(spec.voteFloor)},
                  {QStringLiteral("page"), decimal(page)}};
    if (!spec.genres.empty()) params[QStringLiteral("with_genres")] = discoverGenres(spec);
    // A language that is present but empty is treated as absent.
    if (spec.originalLanguage && !spec.originalLanguage->isEmpty())
        params[QStringLiteral("with_original_language")] = *spec.originalLanguage;
    // Keywords, companies and networks are always joined with '|', whatever the genre mode.
    if (!spec.keywords.empty()) params[QStringLiteral("with_keywords")] = joined(spec.keywords, u'|');
    if (!spec.companies.empty()) params[QStringLiteral("with_companies")] = joined(spec.companies, u'|');
    if (!spec.networks.empty()) params[QStringLiteral("with_networks")] = joined(spec.networks, u'|');
    // A provider filter always brings a fixed watch region and the flatrate monetization type with
    // it.
    if (spec.watchProvider) {
        params[QStringLiteral("with_watch_providers")] = decimal(*spec.watchProvider);
        params[QStringLiteral("watch_region")] = QStringLiteral("SA");
        params[QStringLiteral("with_watch_monetization_types")] = QStringLiteral("flatrate");
    }
    if (spec.voteCeiling) params[QStringLiteral("vote_count.lte")] = decimal(*spec.voteCeiling);
    if (spec.ratingFloor) params[QStringLiteral("vote_average.gte")] = ratingText(*spec.ratingFloor);
    // Films filter on their primary release date, series on their first air date; the range bounds
    // are passed through as the given text.
    const QString dateKey =
        spec.type == ContentType::movie ? QStringLiteral("primary_release_date") : QStringLiteral("first_air_date");
    if (spec.releasedFrom) params[dateKey + QStringLiteral(".gte")] = *spec.releasedFrom;
    if (spec.releasedTo) params[dateKey + QStringLiteral(".lte")] = *spec.releasedTo;
    return params;
}

} // namespace

bool isCancellation(const std::exception_ptr& error)
{
    try {
        // Rethrowing the stored exception lets the catch clauses test its type.
        std::rethrow_exception(error);
    } catch (const plat::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString failureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Only std::exception descendants give their what() text, read as UTF-8.
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

QString pathSegment(const QString& id)
{
    // Text that is not valid UTF-16 has no escaped form; it becomes an id nothing answers to.
    return plat::PercentEncoding::encode(id, plat::PercentEncoding::CharacterSet::alphanumerics)
        .value_or(QStringLiteral("%00"));
}

QString decimal(std::int64_t value) { return QString::number(value); }

TmdbRepository::State::State(TmdbClient& client, Environment environment)
    : client(client)
    , suggestionBaseUrl(std::move(environment.suggestionBaseUrl))
    , suggestionTimeout(environment.suggestionTimeout)
    , scheduler(environment.scheduler ? *environment.scheduler : plat::Scheduler::system())
    , suggestionHttp(std::move(environment.suggestionHttp))
{
}

plat::HttpClient::Options TmdbRepository::defaultSuggestionHttpOptions()
{
    plat::HttpClient::Options options;
    options.idleTimeout = std::chrono::milliseconds(0);
    options.totalTimeout = std::chrono::milliseconds(0);
    options.cachePolicy = plat::HttpClient::CachePolicy::none;
    return options;
}

TmdbRepository::TmdbRepository(TmdbClient& client)
    : TmdbRepository(client, Environment{})
{
}

TmdbRepository::TmdbRepository(TmdbClient& client, Environment environment)
    : m_state(std::make_shared<State>(client, std::move(environment)))
{
}

TmdbRepository::~TmdbRepository() = default;

QCoro::Task<std::vector<ListItem>> TmdbRepository::trending(QString window, plat::CancelToken token)
{
    // Each forwarder passes a copy of m_state, so the coroutine keeps holding the state even after
    // the repository is gone.
    return State::trending(m_state, std::move(window), std::move(token));
}

QCoro::Task<std::unordered_map<std::int64_t, QString>> TmdbRepository::trendingArabicOverviews(QString window,
                                                                                               plat::CancelToken token)
{
    return State::trendingArabicOverviews(m_state, std::move(window), std::move(token));
}

QCoro::Task<MovieDetail> TmdbRepository::movieDetail(std::int64_t tmdbId, plat::CancelToken token)
{
    return State::movieDetail(m_state, tmdbId, std::move(token));
}

QCoro::Task<TvDetail> TmdbRepository::tvDetail(std::int64_t tmdbId, plat::CancelToken token)
{
    return State::tvDetail(m_state, tmdbId, std::move(token));
}

QCoro::Task<std::vector<ListItem>> TmdbRepository::similarMovies(std::int64_t tmdbId, plat::CancelToken token)
{
    // Both related-title methods share relatedRail; only the base path and the content type
    // differ.
    return State::relatedRail(m_state, titlePath(ContentType::movie, tmdbId), ContentType::movie, std::move(token));
}

QCoro::Task<std::vector<ListItem>> TmdbRepository::similarTv(std::int64_t tmdbId, plat::CancelToken token)
{
    return State::relatedRail(m_state, titlePath(ContentType::tv, tmdbId), ContentType::tv, std::move(token));
}

QCoro::Task<std::vector<ListItem>> TmdbRepository::discover(DiscoverSpec spec, std::int64_t page,
                                                            plat::CancelToken token)
{
    return State::discover(m_state, std::move(spec), page, std::move(token));
}

QCoro::Task<std::vector<std::int64_t>> TmdbRepository::genreIds(std::int64_t tmdbId, ContentType type,
                                                                plat::CancelToken token)
{
    return State::genreIds(m_state, tmdbId, type, std::move(token));
}

QCoro::Task<std::vector<ListItem>> TmdbRepository::State::trending(Ptr self, QString window, plat::CancelToken token)
{
    // Trending asks in the client's default language, while the overview map asks the same path in
    // Arabic.
    auto request =
        self->client.get<TmdbListResponse>(QStringLiteral("/trending/all/") + window, {}, Language::byDefault(), token);
    const auto page = co_await std::move(request);
    std::vector<ListItem> items;
    for (const auto& entry : ContentFilter::sanitizeRail(page.results)) {
        // The mixed list's media type is not trusted: a name without a title means a series.
        const bool series = !entry.title && entry.name;
        items.push_back(entry.toDomain(series ? ContentType::tv : ContentType::movie));
    }
    co_return items;
}

QCoro::Task<std::unordered_map<std::int64_t, QString>>
TmdbRepository::State::trendingArabicOverviews(Ptr self, QString window, plat::CancelToken token)
{
    std::optional<TmdbListResponse> page;
    // Any failure other than a cancellation is logged and leaves page empty, so the caller gets an
    // empty map instead of an error.
    try {
        auto request = self->client.get<std::optional<TmdbListResponse>>(QStringLiteral("/trending/all/") + window, {},
                                                                         arabic(), token);
        page = co_await std::move(request);
    } catch (...) {
        if (isCancellation(std::current_exception())) throw;
        qCDebug(lcTmdbLog) << "Arabic overviews unavailable:" << failureText(std::current_exception());
    }
    std::unordered_map<std::int64_t, QString> overviews;
    if (!page) co_return overviews;
    // Entries are not sanitized here; an id seen twice keeps its last non-empty overview, and
    // empty or missing overviews are skipped.
    for (const auto& entry : page->results) {
        if (entry.overview && !entry.overview->isEmpty()) overviews[entry.id] = *entry.overview;
    }
    co_return overviews;
}

QCoro::Task<MovieDetail> TmdbRepository::State::movieDetail(Ptr self, std::int64_t tmdbId, plat::CancelToken token)
{
    auto request =
        self->client.get<TmdbMovieDetail>(titlePath(ContentType::movie, tmdbId), detailParams(), arabic(), token);
    const auto document = co_await std::move(request);
    co_return document.toDomain();
}

QCoro::Task<TvDetail> TmdbRepository::State::tvDetail(Ptr self, std::int64_t tmdbId, plat::CancelToken token)
{
    // Same request shape as the film detail, on the series path.
    auto request = self->client.get<TmdbTvDetail>(titlePath(ContentType::tv, tmdbId), detailParams(), arabic(), token);
    const auto document = co_await std::move(request);
    co_return document.toDomain();
}

QCoro::Task<std::vector<ListItem>> TmdbRepository::State::relatedRail(Ptr self, QString basePath, ContentType type,
                                                                      plat::CancelToken token)
{
    auto recommendations = railItems(self, basePath + QStringLiteral("/recommendations"), type, token);
    // The recommendations request is awaited outside any try, so its failure reaches the caller;
    // only a non-empty answer returns early.
    auto recommended = co_await std::move(recommendations);
    if (!recommended.empty()) co_return recommended;
    auto similar = railItems(self, basePath + QStringLiteral("/similar"), type, token);
    try {
        // The fallback similar list is awaited inside the try, so its failure, unless it is a
        // cancellation, turns into an empty list.
        co_return co_await std::move(similar);
    } catch (...) {
        if (isCancellation(std::current_exception())) throw;
        qCDebug(lcTmdbLog) << "similar titles unavailable:" << failureText(std::current_exception());
    }
    co_return std::vector<ListItem>{};
}

QCoro::Task<std::vector<ListItem>> TmdbRepository::State::railItems(Ptr self, QString path, ContentType type,
                                                                    plat::CancelToken token)
{
    // Rails always ask in the client's default language.
    auto request = self->client.get<TmdbListResponse>(std::move(path), {}, Language::byDefault(), token);
    const auto page = co_await std::move(request);
    co_return mapAll(ContentFilter::sanitizeRail(page.results), type);
}

QCoro::Task<std::vector<ListItem>> TmdbRepository::State::discover(Ptr self, DiscoverSpec spec, std::int64_t page,
                                                                   plat::CancelToken token)
{
    // Any type other than movie uses the series discover path, matching the date-key choice in
    // discoverParams.
    const QString path =
        spec.type == ContentType::movie ? QStringLiteral("/discover/movie") : QStringLiteral("/discover/tv");
    auto request = self->client.get<TmdbListResponse>(path, discoverParams(spec, page), Language::byDefault(), token);
    const auto answer = co_await std::move(request);
    co_return mapAll(ContentFilter::sanitizeRail(answer.results), spec.type);
}

QCoro::Task<std::vector<std::int64_t>> TmdbRepository::State::genreIds(Ptr self, std::int64_t tmdbId, ContentType type,
                                                                       plat::CancelToken token)
{
    std::optional<TmdbGenreIdsOnly> document;
    try {
        auto request =
            self->client.get<std::optional<TmdbGenreIdsOnly>>(titlePath(type, tmdbId), {}, Language::none(), token);
        document = co_await std::move(request);
    } catch (...) {
        if (isCancellation(std::current_exception())) throw;
        qCDebug(lcTmdbLog) << "genre ids unavailable:" << failureText(std::current_exception());
    }
    std::vector<std::int64_t> ids;
    if (!document || !document->genres) co_return ids;
    // Ids keep document order, and duplicates are kept as they appear.
    for (const auto& genre : *document->genres) ids.push_back(genre.id);
    co_return ids;
}

} // namespace vezl
