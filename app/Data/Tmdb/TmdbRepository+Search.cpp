// The search operations of TmdbRepository: the catalogue's multi-search, the title-suggestion
// path with its IMDb-id look-ups, and the smart search that merges both.
#include "app/Data/Tmdb/ContentFilter.h"
#include "app/Data/Tmdb/ImdbSuggestResponse.h"
#include "app/Data/Tmdb/TmdbDocument.h"
#include "app/Data/Tmdb/TmdbFindResponse.h"
#include "app/Data/Tmdb/TmdbListResponse.h"
#include "app/Data/Tmdb/TmdbLog.h"
#include "app/Data/Tmdb/TmdbRepositoryState.h"

#include "platform/Dispatch/TimeoutError.h"
#include "platform/Dispatch/WithTimeout.h"
#include "platform/Net/PercentEncoding.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <unordered_set>
#include <utility>

namespace vezl {

namespace {

using Language = TmdbClient::Language;

// Lookups that follow one suggestion answer, at most.
constexpr std::size_t kMaxSuggestedTitles = 6;

// Matches any letter of the Arabic script anywhere in the text.
bool hasArabicLetter(const QString& text)
{
    static const QRegularExpression arabic(QStringLiteral("\\p{Arabic}"));
    return arabic.match(text).hasMatch();
}

// The first occurrence of each title survives, in its place.
std::vector<ListItem> withoutRepeats(std::vector<ListItem> first, std::vector<ListItem> second)
{
    std::vector<ListItem> merged;
    std::unordered_set<QString> seen;
    for (auto* list : {&first, &second}) {
        for (auto& item : *list) {
            // Duplicates are judged by item.id(), and the first list's copy wins, e.g. [A, B] then
            // [B, C] gives [A, B, C] with B from the first list.
            if (seen.insert(item.id()).second) merged.push_back(std::move(item));
        }
    }
    return merged;
}

// Title ids of films and series, in the service's order, at most six.
QStringList suggestedTitleIds(const ImdbSuggestResponse& answer)
{
    // Only film, series and mini-series entries are kept; other kinds of suggestions are skipped.
    static const QStringList titleKinds{QStringLiteral("movie"), QStringLiteral("tvSeries"),
                                        QStringLiteral("tvMiniSeries")};
    QStringList ids;
    for (const auto& entry : answer.d.value_or(std::vector<ImdbSuggestResponse::Entry>{})) {
        if (!entry.qid || !titleKinds.contains(*entry.qid)) continue;
        if (!entry.id || !entry.id->startsWith(QStringLiteral("tt"))) continue;
        ids.append(*entry.id);
        if (static_cast<std::size_t>(ids.size()) == kMaxSuggestedTitles) break;
    }
    return ids;
}

std::optional<QUrl> suggestionUrl(const QString& base, const QString& query)
{
    // The query is trimmed and lower-cased before use; a blank query gives no address and so no
    // suggestions.
    const QString text = query.trimmed().toLower();
    if (text.isEmpty()) return std::nullopt;
    const auto encoded = plat::PercentEncoding::encode(text, plat::PercentEncoding::CharacterSet::urlPathAllowed);
    if (!encoded) return std::nullopt;
    QUrl url(base + QStringLiteral("/suggestion/x/") + *encoded + QStringLiteral(".json"), QUrl::StrictMode);
    // StrictMode rejects a malformed address, and an address without a host is refused too, so a
    // bad base gives no suggestions.
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

} // namespace

QCoro::Task<std::vector<ListItem>> TmdbRepository::searchSmart(QString query, plat::CancelToken token)
{
    return State::searchSmart(m_state, std::move(query), std::move(token));
}

QCoro::Task<std::vector<ListItem>> TmdbRepository::searchMulti(QString query, std::int64_t page,
                                                               plat::CancelToken token)
{
    return State::searchMulti(m_state, std::move(query), page, std::move(token));
}

QCoro::Task<std::vector<ListItem>> TmdbRepository::State::searchSmart(Ptr self, QString query, plat::CancelToken token)
{
    // Started first, so its request leaves before the catalogue's search; awaited always.
    auto suggestionsTask = imdbSuggested(self, query, token);
    // Search failure is held rather than thrown, so the suggestion task is always awaited before
    // leaving.
    std::vector<ListItem> found;
    std::exception_ptr searchError;
    auto search = searchMulti(self, query, 1, token);
    try {
        found = co_await std::move(search);
    } catch (...) {
        searchError = std::current_exception();
    }
    auto suggested = co_await std::move(suggestionsTask);
    // A failed search is rethrown when it was a cancellation or when suggestions found nothing;
    // otherwise suggestions answer alone.
    if (searchError && (isCancellation(searchError) || suggested.empty())) std::rethrow_exception(searchError);
    if (searchError) {
        qCDebug(lcTmdbLog) << "catalogue search failed, suggestions answer alone:" << failureText(searchError);
    }
    // An Arabic query is best served by the catalogue's own (localised) search.
    if (hasArabicLetter(query)) co_return withoutRepeats(std::move(found), std::move(suggested));
    // For other queries the suggestion results come first, with repeats from the catalogue search
    // dropped.
    co_return withoutRepeats(std::move(suggested), std::move(found));
}

QCoro::Task<std::vector<ListItem>> TmdbRepository::State::searchMulti(Ptr self, QString query, std::int64_t page,
                                                                      plat::CancelToken token)
{
    TmdbClient::Params params;
    params[QStringLiteral("query")] = query;
    params[QStringLiteral("page")] = decimal(page);
    // Adult titles are excluded from the request itself.
    params[QStringLiteral("include_adult")] = QStringLiteral("false");
    auto request =
        self->client.get<TmdbListResponse>(QStringLiteral("/search/multi"), std::move(params), Language::none(), token);
    const auto answer = co_await std::move(request);
    std::vector<ListItem> items;
    // Entries of any other media type, or with none, are dropped, so people never reach the result
    // list.
    for (const auto& entry : ContentFilter::sanitizeSearch(answer.results)) {
        if (entry.mediaType == QStringLiteral("movie"))
            items.push_back(entry.toDomain(ContentType::movie));
        else if (entry.mediaType == QStringLiteral("tv"))
            items.push_back(entry.toDomain(ContentType::tv));
    }
    co_return items;
}

QCoro::Task<std::vector<ListItem>> TmdbRepository::State::imdbSuggested(Ptr self, QString query,
                                                                        plat::CancelToken token)
{
    const auto url = suggestionUrl(self->suggestionBaseUrl, query);
    // No valid suggestion address means no suggestions, not a failure.
    if (!url) co_return std::vector<ListItem>{};

    auto request = plat::withTimeout(
        self->suggestionTimeout,
        [self, url = *url](plat::CancelToken child) { return self->suggestionHttp.get(url, child); }, token,
        self->scheduler);
    std::optional<plat::HttpClient::Response> response;
    try {
        // Only a timeout is absorbed here and logged; other failures of the request leave this
        // coroutine.
        response = co_await std::move(request);
    } catch (const plat::TimeoutError&) {
        qCDebug(lcTmdbLog) << "title suggestions timed out";
    }
    // Checked after a timeout too, so a caller's cancellation is still reported as cancellation.
    token.throwIfCancelled();
    // Only a plain 200 answer is read; any other status gives no suggestions.
    if (!response || !response->ok() || response->status != 200) co_return std::vector<ListItem>{};

    QStringList ids;
    try {
        ids = suggestedTitleIds(decodeTmdbBody<ImdbSuggestResponse>(response->body));
    } catch (const TmdbDecodeError& error) {
        // An unreadable body leaves the id list empty, so no look-ups run.
        qCDebug(lcTmdbLog) << "title suggestions unreadable:" << error.what();
    }
    // All look-ups run at once; awaiting them in suggestion order keeps that order.
    std::vector<QCoro::Task<std::optional<ListItem>>> lookups;
    // Each look-up task is created before any is awaited, and the loop below awaits them in
    // suggestion order.
    for (const auto& id : ids) lookups.push_back(findByImdb(self, id, token));
    std::vector<ListItem> items;
    for (auto& lookup : lookups) {
        // A suggestion the catalogue cannot place is simply left out.
        if (auto item = co_await std::move(lookup)) items.push_back(std::move(*item));
    }
    co_return items;
}

QCoro::Task<std::optional<ListItem>> TmdbRepository::State::findByImdb(Ptr self, QString imdbId,
                                                                       plat::CancelToken token)
{
    TmdbClient::Params params;
    params[QStringLiteral("external_source")] = QStringLiteral("imdb_id");
    std::optional<TmdbFindResponse> answer;
    try {
        auto request = self->client.get<std::optional<TmdbFindResponse>>(QStringLiteral("/find/") + pathSegment(imdbId),
                                                                         std::move(params), Language::none(), token);
        answer = co_await std::move(request);
    } catch (...) {
        // A cancellation propagates; any other look-up failure makes this suggestion give no
        // title.
        if (isCancellation(std::current_exception())) throw;
        qCDebug(lcTmdbLog) << "IMDb look-up failed:" << failureText(std::current_exception());
    }
    if (!answer) co_return std::nullopt;
    // A film match is preferred over a series match for the same IMDb id, and only the first
    // usable entry is used.
    if (const auto films = ContentFilter::sanitizeSearch(answer->movieResults); !films.empty()) {
        co_return films.front().toDomain(ContentType::movie);
    }
    if (const auto series = ContentFilter::sanitizeSearch(answer->tvResults); !series.empty()) {
        co_return series.front().toDomain(ContentType::tv);
    }
    co_return std::nullopt;
}

} // namespace vezl
