/*
 * Searches Subdl by TMDB id and fetches a result's zip. search needs an API key to build its query
 * string; it fetches the answer, decodes it strictly, and rankEntries flattens rows and their
 * unpacked files into one list ordered by how well each matches the requested episode. downloadZip
 * resolves a possibly relative link onto the download origin and returns the raw body, capped but
 * not unpacked. Coroutines hold the shared State, so requests in flight survive the client.
 */
#include "app/Data/Subs/SubdlClient.h"

#include "app/Data/Subs/LenientJson.h"
#include "app/Data/Subs/SubtitleHttp.h"
#include "app/Data/Subs/SubtitleText.h"
#include "app/Data/Subs/VttText.h"

#include <QSet>

#include <nlohmann/json.hpp>

namespace vezl {

using namespace Qt::StringLiterals;

// Shared by the client and running coroutines; apiKey() returns a reference into it.
struct SubdlClient::State {
    QString apiKey;
    Environment environment;
    std::shared_ptr<plat::HttpClient> http;
};

namespace {

// The search answer, read strictly: a present key of another type makes it unreadable.
std::optional<QList<SubdlEntry>> decodeResponse(const QByteArray& body)
{
    const auto json = LenientJson::parse(body);
    if (!json.is_object()) return std::nullopt;
    const auto status = json.find("status");
    // status may be missing, null or a boolean; any other type makes the answer unreadable, while
    // its value is never looked at.
    if (status != json.end() && !status->is_null() && !status->is_boolean()) return std::nullopt;
    const auto subtitles = json.find("subtitles");
    // A missing or null subtitles key is a readable answer with no rows.
    if (subtitles == json.end() || subtitles->is_null()) return QList<SubdlEntry>{};
    if (!subtitles->is_array()) return std::nullopt;
    QList<SubdlEntry> rows;
    for (const auto& element : *subtitles) {
        auto row = SubdlEntry::fromJson(element);
        // One unreadable row makes the whole answer unreadable.
        if (!row) return std::nullopt;
        rows.append(std::move(*row));
    }
    return rows;
}

// A raw number counts only when present and holding a value; FlexInt holds none for empty text,
// booleans or null.
bool given(const std::optional<FlexInt>& raw) { return raw && raw->value; }

bool matchesEpisode(const SubdlEntry& row, const SubdlSearchParams& params)
{
    // Only TV searches with both season and episode can match; film searches put every entry in
    // the non-matching groups.
    if (params.type != u"tv" || !params.season || !params.episode) return false;
    // A row without a season number is not ruled out by season.
    if (given(row.seasonRaw) && *row.seasonRaw->value != *params.season) return false;
    if (given(row.episodeRaw) && *row.episodeRaw->value == *params.episode) return true;
    if (given(row.episodeFromRaw) && given(row.episodeEndRaw)) {
        const auto from = *row.episodeFromRaw->value;
        const auto end = *row.episodeEndRaw->value;
        // Example: asking for season 2 episode 5, a row with episodeFromRaw 3 and episodeEndRaw 6
        // matches; a reversed range from 6 to 3 does not.
        if (from <= end && from <= *params.episode && *params.episode <= end) return true;
    }
    // Otherwise only a full-season value holding the number 1 matches; comparing the optional with
    // true also requires it to hold a value.
    return row.fullSeasonRaw && row.fullSeasonRaw->value == true;
}

SubdlEntry mergedFile(const SubdlEntry& file, const SubdlEntry& parent)
{
    SubdlEntry merged;
    merged.url = file.url;
    merged.name = file.name;
    // The release name prefers the file's own, then the file's name, then the parent's release
    // name and then the parent's name; url and name always come from the file, and unpackFiles
    // stays empty.
    merged.releaseName = file.releaseName ? file.releaseName
        : file.name                       ? file.name
        : parent.releaseName              ? parent.releaseName
                                          : parent.name;
    // Each remaining field takes the file's value when present, else the parent's.
    merged.author = file.author ? file.author : parent.author;
    merged.hi = file.hi ? file.hi : parent.hi;
    merged.language = file.language ? file.language : parent.language;
    merged.format = file.format ? file.format : parent.format;
    merged.seasonRaw = file.seasonRaw ? file.seasonRaw : parent.seasonRaw;
    merged.episodeRaw = file.episodeRaw ? file.episodeRaw : parent.episodeRaw;
    merged.episodeFromRaw = file.episodeFromRaw ? file.episodeFromRaw : parent.episodeFromRaw;
    merged.episodeEndRaw = file.episodeEndRaw ? file.episodeEndRaw : parent.episodeEndRaw;
    merged.fullSeasonRaw = file.fullSeasonRaw ? file.fullSeasonRaw : parent.fullSeasonRaw;
    return merged;
}

plat::HttpClient::HeaderList subdlHeaders()
{
    return {{QByteArrayLiteral("User-Agent"), SubtitleHttp::desktopUserAgent()}};
}

QCoro::Task<QList<SubdlEntry>> runSearch(std::shared_ptr<SubdlClient::State> state, QUrl url, SubdlSearchParams params,
                                         plat::CancelToken token)
{
    // Search answers are capped by the session's maxBodyBytes.
    const auto body =
        co_await SubtitleHttp::get(state->http, url, subdlHeaders(), state->http->options().maxBodyBytes, token);
    const auto rows = body ? decodeResponse(*body) : std::nullopt;
    // A failed request and an unreadable answer both give an empty list.
    co_return rows ? SubdlClient::rankEntries(*rows, params) : QList<SubdlEntry>{};
}

QCoro::Task<std::optional<QByteArray>> runDownload(std::shared_ptr<SubdlClient::State> state, QUrl url,
                                                   plat::CancelToken token)
{
    // The zip comes back as downloaded, capped at maxDownloadBytes; nothing here unpacks it.
    co_return co_await SubtitleHttp::get(state->http, url, subdlHeaders(), SubdlClient::maxDownloadBytes, token);
}

} // namespace

plat::HttpClient::Options SubdlClient::defaultHttpOptions()
{
    return SubtitleHttp::sessionOptions(std::chrono::seconds(12), std::chrono::seconds(20));
}

SubdlClient::SubdlClient(QString apiKey)
    : SubdlClient(std::move(apiKey), Environment())
{
}

SubdlClient::SubdlClient(QString apiKey, Environment environment)
    : m_state(std::make_shared<State>())
{
    m_state->apiKey = std::move(apiKey);
    // Built from environment.http before environment is moved into the state.
    m_state->http = std::make_shared<plat::HttpClient>(environment.http);
    m_state->environment = std::move(environment);
}

const QString& SubdlClient::apiKey() const { return m_state->apiKey; }

QList<SubdlEntry> SubdlClient::rankEntries(const QList<SubdlEntry>& entries, const SubdlSearchParams& params)
{
    QList<SubdlEntry> fileMatch, rowMatch, fileOther, rowOther;
    for (const auto& row : entries) {
        // A row with an empty url is left out, but its files are still ranked.
        if (!row.url.isEmpty()) (matchesEpisode(row, params) ? rowMatch : rowOther).append(row);
        for (const auto& file : row.unpackFiles) {
            if (file.url.isEmpty()) continue;
            // Each file inherits missing details from its row before it is matched.
            auto merged = mergedFile(file, row);
            (matchesEpisode(merged, params) ? fileMatch : fileOther).append(std::move(merged));
        }
    }
    QList<SubdlEntry> ranked;
    QSet<QString> seen;
    // Groups are taken in this order: matching files, matching rows, other files, other rows;
    // within a group the answer's order holds.
    for (const auto* group : {&fileMatch, &rowMatch, &fileOther, &rowOther}) {
        for (const auto& entry : *group) {
            // URLs are compared after trimming and the first copy wins, so a matching file
            // outranks the same link in a later group.
            const QString key = VttText::trimSpacesAndTabs(entry.url).toString();
            if (seen.contains(key)) continue;
            seen.insert(key);
            ranked.append(entry);
        }
    }
    return ranked;
}

std::optional<QString> SubdlClient::searchQuery(const SubdlSearchParams& params) const
{
    const bool tv = params.type == u"tv";
    // Example: lang "en-US" gives languages=EN, since only the part before the dash is kept and
    // then upper-cased.
    QList<std::pair<QString, QString>> items{
        {u"api_key"_s, m_state->apiKey},        {u"tmdb_id"_s, QString::number(params.tmdbId)},
        {u"type"_s, tv ? u"tv"_s : u"movie"_s}, {u"languages"_s, beforeDash(params.lang).toUpper()},
        {u"subs_per_page"_s, u"30"_s},          {u"releases"_s, u"1"_s}};
    // Season, episode and unpack go only on TV searches that have both numbers.
    if (tv && params.season && params.episode) {
        items.append({u"season_number"_s, QString::number(*params.season)});
        items.append({u"episode_number"_s, QString::number(*params.episode)});
        items.append({u"unpack"_s, u"1"_s});
    }
    QStringList query;
    for (const auto& [name, value] : items) {
        const auto encoded = SubtitleHttp::queryValue(value);
        // Any value that queryValue cannot encode cancels the whole query, so search makes no
        // request.
        if (!encoded) return std::nullopt;
        query.append(name + u'=' + *encoded);
    }
    return query.join(u'&');
}

std::optional<QString> SubdlClient::resolveDownloadUrl(const QString& raw) const
{
    QString text = VttText::trimSpacesAndTabs(raw).toString();
    if (text.isEmpty()) return std::nullopt;
    const auto origin = SubtitleHttp::parseUrl(m_state->environment.downloadOrigin);
    if (!origin) return std::nullopt;
    // A link not starting with "http", in any letter case, is taken as a path on downloadOrigin:
    // "subtitle/1.zip" becomes downloadOrigin + "/subtitle/1.zip".
    if (!text.toLower().startsWith(u"http")) {
        if (!text.startsWith(u'/')) text.prepend(u'/');
        text.prepend(m_state->environment.downloadOrigin);
    }
    const auto url = SubtitleHttp::parseUrl(text);
    // Prefixed and absolute links alike must then be https on downloadOrigin's host, or no URL
    // results.
    if (!url || !SubtitleHttp::isHttpsOnHost(*url, origin->host(), false)) return std::nullopt;
    return text;
}

QCoro::Task<QList<SubdlEntry>> SubdlClient::search(SubdlSearchParams params, plat::CancelToken token) const
{
    // Without an API key no query is built, so search returns an already completed empty list.
    const auto query = m_state->apiKey.isEmpty() ? std::nullopt : searchQuery(params);
    auto url = SubtitleHttp::parseUrl(m_state->environment.searchOrigin + u"/api/v1/subtitles"_s);
    if (!query || !url) return []() -> QCoro::Task<QList<SubdlEntry>> { co_return {}; }();
    url->setQuery(*query, QUrl::StrictMode);
    // params travel on into runSearch, where rankEntries needs them.
    return runSearch(m_state, *url, std::move(params), std::move(token));
}

QCoro::Task<std::optional<QByteArray>> SubdlClient::downloadZip(SubdlEntry entry, plat::CancelToken token) const
{
    // A link that fails resolution gives an already completed task with no result.
    const auto address = resolveDownloadUrl(entry.url);
    const auto url = address ? SubtitleHttp::parseUrl(*address) : std::nullopt;
    if (!url) return []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; }();
    return runDownload(m_state, *url, std::move(token));
}

} // namespace vezl
