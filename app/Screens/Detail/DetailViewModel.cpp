/*
 * Loads the catalogue data for one film or series page. loadMovie and loadSeries start the detail
 * and related requests before awaiting either. Each request runs under a child of the model's
 * lifetime token, and that child is also cancelled when the caller's token is. The record is
 * published first and the related list after it; a series then goes on into selectSeason with the
 * same token. After every suspension, the shared `m_alive` flag decides whether results are
 * stored, and for seasons the `m_seasonRequest` generation decides this too.
 */
#include "app/Screens/Detail/DetailViewModel.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vezl {

const QString DetailViewModel::kLoadFailed = QStringLiteral("تعذّر تحميل التفاصيل.");

namespace {

// The related titles never fail a page: any failure (a cancellation too) is an empty rail.
QCoro::Task<std::vector<ListItem>> relatedOrEmpty(QCoro::Task<std::vector<ListItem>> related)
{
    try {
        co_return co_await std::move(related);
    } catch (...) {
        // Catching everything here lets the loaders await the related task unconditionally, even
        // right after cancelling its token.
        co_return std::vector<ListItem>{};
    }
}

} // namespace

DetailViewModel::DetailViewModel(TmdbRepository& tmdb, QObject* parent)
    : QObject(parent)
    , m_tmdb(tmdb)
{
}

DetailViewModel::~DetailViewModel()
{
    // A request resumed by the cancellation below must find the model gone already.
    *m_alive = false;
    m_lifetime.cancel();
}

std::int64_t DetailViewModel::firstSeason(const TvDetail& series)
{
    // Goes in stored order, so seasons {0, 1, 2} give 1, and a series with only season 0 or none
    // also gives 1.
    const auto it = std::find_if(series.seasons.begin(), series.seasons.end(),
                                 [](const SeasonSummary& s) { return s.seasonNumber > 0; });
    return it == series.seasons.end() ? 1 : it->seasonNumber;
}

QCoro::Task<> DetailViewModel::loadMovie(std::int64_t tmdbId, plat::CancelToken token)
{
    // A copy of the shared flag, readable after the model is gone, which is why it is checked
    // before touching any member.
    const auto alive = m_alive;
    // A child of the lifetime token, so the destructor cancels it; the callback kept in `link`
    // until the coroutine ends forwards the caller's cancellation.
    const plat::CancelToken request = m_lifetime.child();
    const auto link = token.onCancel([request] { request.cancel(); });
    // Cancelling `request` also stops the related request, while cancelling only `relatedToken`
    // leaves the detail request alone.
    const plat::CancelToken relatedToken = request.child();
    auto detail = m_tmdb.movieDetail(tmdbId, request);
    auto related = relatedOrEmpty(m_tmdb.similarMovies(tmdbId, relatedToken));
    std::optional<MovieDetail> record;
    try {
        record = co_await std::move(detail);
    } catch (...) {
    }
    if (!record) {
        // The related task is cancelled and awaited so it ends before this one. A cancelled load
        // also sets the error text.
        relatedToken.cancel();
        co_await std::move(related);
        if (*alive) setErrorMessage(kLoadFailed);
        co_return;
    }
    if (!*alive) co_return;
    m_movie = std::move(record);
    Q_EMIT movieChanged();
    // The related list is awaited only after movieChanged, so the page can draw the header first.
    auto items = co_await std::move(related);
    if (*alive) setSimilar(std::move(items));
}

QCoro::Task<> DetailViewModel::loadSeries(std::int64_t tmdbId, plat::CancelToken token)
{
    const auto alive = m_alive;
    const plat::CancelToken request = m_lifetime.child();
    const auto link = token.onCancel([request] { request.cancel(); });
    const plat::CancelToken relatedToken = request.child();
    auto detail = m_tmdb.tvDetail(tmdbId, request);
    auto related = relatedOrEmpty(m_tmdb.similarTv(tmdbId, relatedToken));
    std::optional<TvDetail> record;
    try {
        record = co_await std::move(detail);
    } catch (...) {
    }
    if (!record) {
        relatedToken.cancel();
        co_await std::move(related);
        if (*alive) setErrorMessage(kLoadFailed);
        co_return;
    }
    if (!*alive) co_return;
    m_series = std::move(record);
    Q_EMIT seriesChanged();
    auto items = co_await std::move(related);
    if (!*alive) co_return;
    setSimilar(std::move(items));
    // Passing `request` makes a cancelled or destroyed load cancel this first season fetch too.
    co_await selectSeason(firstSeason(*m_series), tmdbId, request);
}

QCoro::Task<> DetailViewModel::selectSeason(std::int64_t season, std::int64_t tmdbId, plat::CancelToken token)
{
    const auto alive = m_alive;
    const plat::CancelToken request = m_lifetime.child();
    const auto link = token.onCancel([request] { request.cancel(); });
    // For example, choosing season 2 takes generation 5 and then choosing 3 takes 6. If season 2's
    // answer arrives last it is dropped, and the loading flag stays set until generation 6
    // answers.
    const std::uint64_t generation = ++m_seasonRequest;
    if (m_selectedSeason != season) {
        m_selectedSeason = season;
        Q_EMIT selectedSeasonChanged();
    }
    setEpisodesLoading(true);
    std::vector<TmdbSeasonEpisode> answer;
    try {
        // A failed request leaves `answer` empty, so the season shows no episodes and loading
        // still ends.
        answer = co_await m_tmdb.seasonEpisodes(tmdbId, season, request);
    } catch (...) {
    }
    // A later choice owns the list and the flag now.
    if (!*alive || generation != m_seasonRequest) co_return;
    // Entries whose episode number tests false are dropped before comparing.
    std::erase_if(answer, [](const TmdbSeasonEpisode& e) { return !e.episodeNumber; });
    if (answer != m_episodes) {
        m_episodes = std::move(answer);
        Q_EMIT episodesChanged();
    }
    setEpisodesLoading(false);
}

// These setters emit only when the value differs.
void DetailViewModel::setSimilar(std::vector<ListItem> items)
{
    if (items == m_similar) return;
    m_similar = std::move(items);
    Q_EMIT similarChanged();
}

void DetailViewModel::setErrorMessage(QString text)
{
    if (m_errorMessage == text) return;
    m_errorMessage = std::move(text);
    Q_EMIT errorMessageChanged();
}

void DetailViewModel::setEpisodesLoading(bool loading)
{
    if (m_episodesLoading == loading) return;
    m_episodesLoading = loading;
    Q_EMIT episodesLoadingChanged();
}

} // namespace vezl
