// Discovery: five services at once, each within its time limit, merged in a fixed order
// without duplicates, with the English fallback and the six-hour cache.
#include "app/Data/Subs/SubtitleResolver.h"

#include "app/Data/Subs/SubtitleRanking.h"
#include "app/Data/Subs/SubtitleResolverState.h"
#include "app/Data/Subs/SubtitleText.h"

#include "platform/Dispatch/WithTimeout.h"

#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace vezl {

using namespace Qt::StringLiterals;

namespace SubtitleResolverSteps {

namespace {

using Candidates = QList<SubtitleCandidate>;
using ServiceStep = std::function<QCoro::Task<Candidates>(plat::CancelToken)>;

// Each service applies this cap after its own ordering. OpenSubtitles trims after ranking, Wyzie
// takes its first rows, and SubDL counts only rows that have a URL.
constexpr qsizetype maxPerService = 8;

// An id is the prefix, the row index, "-" and the textHash of a per-row text, as in "wyzie-3-"
// followed by textHash(url). The index keeps two rows with the same text apart.
QString id(const char* prefix, qsizetype i, const QString& hashed)
{
    return QString::fromLatin1(prefix) + QString::number(i) + u'-' + SubtitleCandidate::textHash(hashed);
}

// The service's whole answer, or nothing when the limit passed or the caller cancelled.
QCoro::Task<Candidates> timed(StatePtr state, ServiceStep step, plat::CancelToken token)
{
    Candidates result;
    try {
        // Any exception from the step or the limit becomes an empty list, so one failing service
        // does not fail the whole discovery.
        result = co_await plat::withTimeout(state->environment.timings.serviceLimit, std::move(step), token,
                                            state->scheduler());
    } catch (...) {
        co_return {};
    }
    // Checked after the await, so a result that arrives after cancellation is dropped.
    if (token.isCancelled()) co_return {};
    co_return result;
}

// Needs season, episode and tmdbId, or there are no tokens and the title part stays at 48. Tokens
// the episode name shares with the show title are removed, so only episode-specific words raise
// the score.
QCoro::Task<QStringList> episodeTitleTokens(StatePtr state, StreamRequest request, plat::CancelToken token)
{
    if (!request.season || !request.episode || !request.tmdbId) co_return {};
    const auto name = co_await state->tmdb->episodeName(*request.tmdbId, *request.season, *request.episode, token);
    const QStringList titleTokens = osTokens(request.title);
    const QSet<QString> titleSet(titleTokens.begin(), titleTokens.end());
    QStringList tokens;
    for (const QString& token : osTitleTokens(name))
        if (!titleSet.contains(token)) tokens.append(token);
    co_return tokens;
}

QCoro::Task<OpenSubtitlesSearchParams> openSubsParams(StatePtr state, StreamRequest request, QString lang,
                                                      plat::CancelToken token)
{
    // Starts as a TV search on the show's IMDb id with season and episode. A movie (no season)
    // becomes type "movie" without a season. When the episode's own IMDb id is known, that id is
    // searched instead, with no season or episode numbers.
    OpenSubtitlesSearchParams params{request.imdbId, u"tv"_s, lang, request.season, request.episode};
    if (!request.season) {
        params.type = u"movie"_s;
        params.season.reset();
    } else if (request.episode && request.tmdbId) {
        const auto own = co_await state->tmdb->episodeImdbId(*request.tmdbId, *request.season, *request.episode, token);
        if (own) params = {*own, u"tv"_s, lang, std::nullopt, std::nullopt};
    }
    co_return params;
}

SubtitleCandidate openSubtitlesCandidate(const OpenSubtitlesEntry& row, qsizetype i, const QStringList& titleTokens,
                                         double dlNorm, const QString& lang)
{
    // movieReleaseName when present, else the file name, is used both as the shown title and as
    // the text that is scored.
    const QString release = row.movieReleaseName.value_or(row.subFileName);
    SubtitleCandidate c;
    c.id = id("opensubtitles-", i, row.subDownloadLink);
    c.source = u"opensubtitles"_s;
    c.title = release;
    c.author = u"OpenSubtitles"_s;
    // The service's "1" flag and the name sniffing each set the flag on their own.
    c.hi = row.subHearingImpaired == u"1"_s || sniffSdh({release, row.subFileName});
    c.forced = row.subForeignPartsOnly == u"1"_s || sniffForced({release, row.subFileName});
    c.language = lang;
    c.matchPercent = releaseMatchPercent(release, titleTokens, dlNorm);
    c.openSubtitlesEntry = row;
    return c;
}

QCoro::Task<Candidates> openSubtitlesStep(StatePtr state, StreamRequest request, QString lang, plat::CancelToken token)
{
    if (request.imdbId.isEmpty()) co_return {};
    const QStringList titleTokens = co_await episodeTitleTokens(state, request, token);
    const auto params = co_await openSubsParams(state, request, lang, token);
    const auto rows = co_await state->openSubtitles->search(params, token);
    // Downloads are divided by the largest count: 300 of a 1200 maximum gives 0.25, worth
    // round(0.75) = 1 point. When every count is zero, each row gets 0.
    std::int64_t maxDl = 0;
    for (const auto& row : rows) maxDl = std::max(maxDl, row.downloads());
    Candidates candidates;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const double dlNorm = maxDl > 0 ? double(rows[i].downloads()) / double(maxDl) : 0.0;
        candidates.append(openSubtitlesCandidate(rows[i], i, titleTokens, dlNorm, lang));
    }
    // Ranking comes before the cap, so the best-scored rows are kept; ids keep the service's row
    // index.
    sortOpenSubtitlesCandidates(candidates);
    co_return candidates.mid(0, maxPerService);
}

QCoro::Task<Candidates> wyzieStep(StatePtr state, StreamRequest request, QString lang, plat::CancelToken token)
{
    // Without an API key the service is not queried at all.
    if (state->wyzie->apiKey().isEmpty()) co_return {};
    const WyzieSearchParams params{request.tmdbId, request.imdbId, request.season ? u"tv"_s : u"movie"_s,
                                   lang,           request.season, request.episode};
    const auto rows = (co_await state->wyzie->search(params, token)).mid(0, maxPerService);
    Candidates candidates;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SubtitleCandidate c;
        c.id = id("wyzie-", i, row.url);
        c.source = u"wyzie"_s;
        c.title = row.display ? row.display : row.media;
        c.author = u"Wyzie"_s;
        c.hi = sniffSdh({row.display, row.media});
        c.forced = sniffForced({row.display, row.media});
        c.language = lang;
        c.wyzieEntry = row;
        candidates.append(std::move(c));
    }
    co_return candidates;
}

QCoro::Task<Candidates> subdlStep(StatePtr state, StreamRequest request, QString lang, plat::CancelToken token)
{
    if (!request.tmdbId || state->subdl->apiKey().isEmpty()) co_return {};
    const SubdlSearchParams params{*request.tmdbId, request.season ? u"tv"_s : u"movie"_s, lang, request.season,
                                   request.episode};
    QList<SubdlEntry> rows;
    // Rows without a URL are dropped before indexing, so ids number only the kept rows, at most
    // maxPerService of them.
    for (auto& row : co_await state->subdl->search(params, token))
        if (!row.url.isEmpty() && rows.size() < maxPerService) rows.append(std::move(row));
    Candidates candidates;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SubtitleCandidate c;
        c.id = id("subdl-", i, row.url);
        c.source = u"subdl"_s;
        c.title = row.releaseName ? row.releaseName : row.name;
        c.author = row.author;
        // row.hi == true treats an absent flag as false.
        c.hi = row.hi == true || sniffSdh({row.releaseName, row.name});
        c.forced = sniffForced({row.releaseName, row.name});
        c.language = lang;
        c.subdlEntry = row;
        candidates.append(std::move(c));
    }
    co_return candidates;
}

// Each optional URL is tagged "1|url" or "0|", so an absent URL and an empty one give different
// texts. The text feeds the candidate id.
QString subcatHashText(const SubcatEntry& e)
{
    return (e.directUrl ? u"1|"_s + *e.directUrl : u"0|"_s) + u'|' + (e.origUrl ? u"1|"_s + *e.origUrl : u"0|"_s) +
        u'|' + e.targetLang;
}

QCoro::Task<Candidates> subtitleCatStep(StatePtr state, StreamRequest request, QString lang, plat::CancelToken token)
{
    // Only Arabic requests with a title are searched, and the step yields at most one candidate.
    if (lang != u"ar" || request.title.isEmpty()) co_return {};
    const auto entry = co_await state->subcat->find(request.title, request.season, request.episode, lang, token);
    if (!entry) co_return {};
    SubtitleCandidate c;
    c.id = u"subtitlecat-"_s + SubtitleCandidate::textHash(subcatHashText(*entry));
    c.source = u"subtitlecat"_s;
    c.title = u"العربية"_s;
    c.author = u"SubtitleCat"_s;
    c.language = lang;
    c.subcatEntry = entry;
    co_return Candidates{c};
}

Candidates withoutDuplicates(const Candidates& all)
{
    // The key is the language plus the title lower-cased with runs of white space, ".", "_", "-",
    // brackets and parentheses removed. "Movie.2020" and "movie 2020" therefore collapse into one.
    // The first seen wins, so earlier steps in the merge order take precedence. A title that
    // strips to nothing uses the id as its key.
    static const QRegularExpression separators(uR"([\s._\-\[\]()]+)"_s);
    Candidates kept;
    QSet<QString> seen;
    for (const auto& c : all) {
        const QString t = c.title.value_or(QString()).toLower().remove(separators);
        const QString key = t.isEmpty() ? c.id : c.language + u'|' + t;
        if (seen.contains(key)) continue;
        seen.insert(key);
        kept.append(c);
    }
    return kept;
}

QCoro::Task<Candidates> discoverForLang(StatePtr state, StreamRequest request, QString lang, plat::CancelToken token)
{
    using Step = QCoro::Task<Candidates> (*)(StatePtr, StreamRequest, QString, plat::CancelToken);
    // This array order is the merge order and therefore the duplicate precedence.
    const Step steps[] = {discoverTeskCandidates, openSubtitlesStep, wyzieStep, subdlStep, subtitleCatStep};
    // Tasks start at once, so all five run together; awaiting them in turn fixes the merge order.
    std::vector<QCoro::Task<Candidates>> running;
    for (const Step step : steps)
        running.push_back(timed(
            state, [state, request, lang, step](plat::CancelToken t) { return step(state, request, lang, t); }, token));
    Candidates all;
    for (auto& task : running) all += co_await std::move(task);
    co_return withoutDuplicates(all);
}

QCoro::Task<Candidates> discoverWithCache(StatePtr state, StreamRequest request, QString lang, plat::CancelToken token)
{
    const QString key = SubtitleResolver::discoveryKey(request, lang);
    // A fresh hit skips every service. An expired entry is removed inside cachedDiscovery and
    // counts as a miss.
    if (auto cached = state->cachedDiscovery(key)) co_return *cached;
    auto found = co_await discoverForLang(state, request, lang, token);
    // A cancelled run may be partial, so it is not stored.
    if (!token.isCancelled()) state->rememberDiscovery(key, found);
    co_return found;
}

QCoro::Task<Candidates> discoverWithFallback(StatePtr state, StreamRequest request, plat::CancelToken token)
{
    const QString lang = SubtitleResolver::discoveryLanguage(request.subLang);
    auto found = co_await discoverWithCache(state, request, lang, token);
    // English is tried only when this language found nothing, was not already "en" and the caller
    // has not cancelled. The English result goes through the same cache.
    if (!found.isEmpty() || lang == u"en" || token.isCancelled()) co_return found;
    co_return co_await discoverWithCache(state, request, u"en"_s, token);
}

} // namespace

} // namespace SubtitleResolverSteps

std::optional<QList<SubtitleCandidate>> SubtitleResolver::State::cachedDiscovery(const QString& key)
{
    const auto it = discoveryCache.find(key);
    if (it == discoveryCache.end()) return std::nullopt;
    // Age is measured on the scheduler's clock, and an entry exactly at the lifetime still counts
    // as fresh.
    const auto age = scheduler().clock().now() - it->ts;
    if (age <= environment.timings.discoveryLifetime) return it->candidates;
    // Expiry removes the key from both the map and the order list, keeping the two in step.
    discoveryCache.erase(it);
    discoveryOrder.removeAll(key);
    return std::nullopt;
}

void SubtitleResolver::State::rememberDiscovery(const QString& key, const QList<SubtitleCandidate>& candidates)
{
    // Empty lists are never stored, so the next call with the same key queries the services again.
    if (candidates.isEmpty()) return;
    discoveryCache.insert(key, {candidates, scheduler().clock().now()});
    // Storing a key again moves it to the end. Past maxDiscoveryKeys, keys are evicted from the
    // front, the least recently stored first.
    discoveryOrder.removeAll(key);
    discoveryOrder.append(key);
    while (discoveryOrder.size() > maxDiscoveryKeys) discoveryCache.remove(discoveryOrder.takeFirst());
}

// left(2) keeps at most two characters, which are then lower-cased.
QString SubtitleResolver::discoveryLanguage(const QString& lang) { return beforeDash(lang).left(2).toLower(); }

QString SubtitleResolver::discoveryKey(const StreamRequest& request, const QString& lang)
{
    // tmdbId takes precedence over the IMDb id. Absent season and episode leave empty fields, as
    // in "603:::en" for a movie or "1399:1:2:en" for an episode.
    const QString id = request.tmdbId ? QString::number(*request.tmdbId) : request.imdbId;
    const QString season = request.season ? QString::number(*request.season) : QString();
    const QString episode = request.episode ? QString::number(*request.episode) : QString();
    return id + u':' + season + u':' + episode + u':' + lang;
}

QCoro::Task<QList<SubtitleCandidate>> SubtitleResolver::discoverCandidates(StreamRequest request,
                                                                           plat::CancelToken token)
{
    // Uses the request's subLang with the English fallback. The overload below takes an explicit
    // language and has no fallback.
    return SubtitleResolverSteps::discoverWithFallback(m_state, std::move(request), std::move(token));
}

QCoro::Task<QList<SubtitleCandidate>> SubtitleResolver::discoverCandidates(StreamRequest request, QString lang,
                                                                           plat::CancelToken token)
{
    return SubtitleResolverSteps::discoverWithCache(m_state, std::move(request), discoveryLanguage(lang),
                                                    std::move(token));
}

} // namespace vezl
