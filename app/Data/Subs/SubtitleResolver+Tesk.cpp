// The Tesk service: its list of ready subtitle files for a title, filtered by language label,
// every kept file downloaded and parsed at once, and one candidate per file that holds cues.
#include "app/Data/Subs/SubtitleResolver.h"

#include "app/Data/Subs/LenientJson.h"
#include "app/Data/Subs/SubtitleHttp.h"
#include "app/Data/Subs/SubtitleRanking.h"
#include "app/Data/Subs/SubtitleResolverState.h"
#include "app/Data/Subs/VttParser.h"

#include "platform/Dispatch/TaskGroup.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vezl {

using namespace Qt::StringLiterals;

namespace SubtitleResolverSteps {

namespace {

// Index is the entry's position in the decoded list. Downloads finish in any order, so the index
// restores list order afterwards, and it also goes into the candidate id.
struct TeskResult {
    qsizetype index = 0;
    TeskSubtitleEntry entry;
    QList<SubtitleCue> cues;
};

bool isHttpsUrl(const QString& text)
{
    const auto url = SubtitleHttp::parseUrl(text);
    return url && url->scheme().toLower() == u"https" && !url->host().isEmpty();
}

// If fromJson rejects any element, the whole list is discarded. A body that is not a JSON array is
// also rejected, while an empty array gives an empty list.
std::optional<QList<TeskSubtitleEntry>> decodeList(const QByteArray& body)
{
    const auto json = LenientJson::parse(body);
    if (!json.is_array()) return std::nullopt;
    QList<TeskSubtitleEntry> entries;
    for (const auto& element : json) {
        auto entry = TeskSubtitleEntry::fromJson(element);
        if (!entry) return std::nullopt;
        entries.append(std::move(*entry));
    }
    return entries;
}

// Maps the two- and three-letter codes for Arabic and English to the word that labels start with
// ("EN" gives "english"). Any other code is only lower-cased, so it must itself be a prefix of a
// label.
QString wantedLabel(const QString& lang)
{
    const QString lower = lang.toLower();
    if (lower == u"ar" || lower == u"ara") return u"arabic"_s;
    if (lower == u"en" || lower == u"eng") return u"english"_s;
    return lower;
}

// Entries without a file address are dropped. The label is trimmed of spaces and tabs only, then
// matched case-insensitively as a prefix, so " English SDH" is kept for "english".
bool keeps(const TeskSubtitleEntry& entry, const QString& wanted)
{
    if (entry.file.isEmpty()) return false;
    qsizetype begin = 0, end = entry.label.size();
    while (begin < end && (entry.label[begin] == u' ' || entry.label[begin] == u'\t')) ++begin;
    while (end > begin && (entry.label[end - 1] == u' ' || entry.label[end - 1] == u'\t')) --end;
    return entry.label.mid(begin, end - begin).toLower().startsWith(wanted);
}

// Absent when the fetch fails or the text yields no cues, so such files give no candidate.
QCoro::Task<std::optional<TeskResult>> downloadAndParse(StatePtr state, qsizetype index, TeskSubtitleEntry entry,
                                                        plat::CancelToken token)
{
    const auto vtt = co_await fetchTeskBaseVtt(state, entry, token);
    if (!vtt) co_return std::nullopt;
    auto cues = VttParser::parse(*vtt);
    if (cues.isEmpty()) co_return std::nullopt;
    co_return TeskResult{index, std::move(entry), std::move(cues)};
}

SubtitleCandidate teskCandidate(const TeskResult& result, const QString& lang)
{
    SubtitleCandidate c;
    // The id joins the list position with a hash of the file address, as in "tesk-2-" plus the
    // hash. The same id keys the cue cache.
    c.id = u"tesk-"_s + QString::number(result.index) + u'-' + SubtitleCandidate::textHash(result.entry.file);
    c.source = u"tesk"_s;
    c.title = u"Vezl "_s + result.entry.label;
    c.author = u"Vezl"_s;
    c.hi = sniffSdh({result.entry.label, result.entry.source});
    c.forced = sniffForced({result.entry.label, result.entry.source});
    c.language = lang;
    c.teskEntry = result.entry;
    return c;
}

} // namespace

// The tv path needs a tv request with both season and episode. Every other case, including a tv
// request that lacks one of them, uses the movie path. With base B, id 42, season 1 and episode 3
// the address is B + "/api/subtitles/tv/42/1/3".
std::optional<QString> teskSubtitleEndpoint(const SubtitleResolver::State& state, const StreamRequest& request)
{
    if (!request.tmdbId) return std::nullopt;
    const QString base = state.environment.teskBaseUrl;
    QString address;
    if (request.type == ContentType::tv && request.season && request.episode)
        address = base + u"/api/subtitles/tv/"_s + QString::number(*request.tmdbId) + u'/' +
            QString::number(*request.season) + u'/' + QString::number(*request.episode);
    else
        address = base + u"/api/subtitles/movie/"_s + QString::number(*request.tmdbId);
    // An empty base leaves a path with no scheme or host, so this check also turns the service
    // off.
    if (!isHttpsUrl(address)) return std::nullopt;
    return address;
}

QCoro::Task<QList<SubtitleCandidate>> discoverTeskCandidates(StatePtr state, StreamRequest request, QString lang,
                                                             plat::CancelToken token)
{
    const auto address = teskSubtitleEndpoint(*state, request);
    if (!address) co_return {};
    const auto body = co_await fetchSubtitleData(state, *address, "application/json, */*", token);
    // An empty body is treated like a failed fetch.
    const auto entries = body && !body->isEmpty() ? decodeList(*body) : std::nullopt;
    if (!entries) co_return {};
    const QString wanted = wantedLabel(lang);
    plat::TaskGroup<std::optional<TeskResult>> group(token);
    for (qsizetype i = 0; i < entries->size(); ++i) {
        if (!keeps((*entries)[i], wanted)) continue;
        // Each task gets its own copy of the entry and index, plus a child token of the group, so
        // cancelling the discovery ends it.
        group.add([state, i, entry = (*entries)[i]](plat::CancelToken child) {
            return downloadAndParse(state, i, entry, child);
        });
    }
    QList<TeskResult> results;
    // Results arrive in completion order until the group is drained, and absent results are
    // skipped.
    while (auto result = co_await group.next())
        if (*result) results.append(std::move(**result));
    std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    QList<SubtitleCandidate> candidates;
    for (const auto& result : results) {
        candidates.append(teskCandidate(result, lang));
        // The parsed cues are stored under the candidate's id in the bounded cue cache.
        state->rememberBaseCues(candidates.last().id, result.cues);
    }
    co_return candidates;
}

} // namespace SubtitleResolverSteps

} // namespace vezl
