/*
 * Talks to the OpenSubtitles REST interface. search builds a path from the IMDb id and language,
 * fetches it and decodes the rows. download checks a row's link, fetches it under a byte cap and
 * gunzips it. The public methods check their input synchronously and return an already finished
 * task when it fails; otherwise they hand the shared State to a free coroutine, so the HTTP client
 * and environment outlive the client object while a request is pending.
 */
#include "app/Data/Subs/OpenSubtitlesClient.h"

#include "app/Data/Subs/Inflate.h"
#include "app/Data/Subs/LenientJson.h"
#include "app/Data/Subs/SubtitleHttp.h"
#include "app/Data/Subs/VttText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace vezl {

using namespace Qt::StringLiterals;

// Shared by the client and every running coroutine; it is only read after construction.
struct OpenSubtitlesClient::State {
    Environment environment;
    std::shared_ptr<plat::HttpClient> http;
};

namespace {

const QByteArray userAgent = QByteArrayLiteral("VLSub 0.10.2");

plat::HttpClient::HeaderList openSubtitlesHeaders() { return {{QByteArrayLiteral("User-Agent"), userAgent}}; }

QList<OpenSubtitlesEntry> decodeRows(const QByteArray& body)
{
    const auto json = LenientJson::parse(body);
    // A body that is not JSON, or not an array, yields an empty list.
    if (!json.is_array()) return {};
    QList<OpenSubtitlesEntry> rows;
    for (const auto& element : json) {
        auto row = OpenSubtitlesEntry::fromJson(element);
        // One element that is not an object empties the whole result, not just its own row.
        if (!row) return {};
        if (!row->subDownloadLink.isEmpty()) rows.append(std::move(*row));
    }
    // stable_sort keeps the server's order among equal counts; unreadable counts sort as 0.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.downloads() > b.downloads(); });
    return rows;
}

QCoro::Task<QList<OpenSubtitlesEntry>> runSearch(std::shared_ptr<OpenSubtitlesClient::State> state, QUrl url,
                                                 plat::CancelToken token)
{
    // Search answers are capped by the HTTP client's own maxBodyBytes; a failed request gives an
    // empty list.
    const auto body = co_await SubtitleHttp::get(state->http, url, openSubtitlesHeaders(),
                                                 state->http->options().maxBodyBytes, token);
    co_return body ? decodeRows(*body) : QList<OpenSubtitlesEntry>{};
}

QCoro::Task<std::optional<QByteArray>> runDownload(std::shared_ptr<OpenSubtitlesClient::State> state, QUrl url,
                                                   plat::CancelToken token)
{
    const auto body = co_await SubtitleHttp::get(state->http, url, openSubtitlesHeaders(),
                                                 OpenSubtitlesClient::maxDownloadBytes, token);
    if (!body) co_return std::nullopt;
    // A body without the gzip magic passes through unchanged; a gzip body is inflated below
    // maxUnpackedBytes or dropped.
    co_return Inflate::gunzip(*body, OpenSubtitlesClient::maxUnpackedBytes);
}

} // namespace

plat::HttpClient::Options OpenSubtitlesClient::defaultHttpOptions()
{
    return SubtitleHttp::sessionOptions(std::chrono::seconds(12), std::chrono::seconds(20));
}

OpenSubtitlesClient::OpenSubtitlesClient()
    : OpenSubtitlesClient(Environment())
{
}

OpenSubtitlesClient::OpenSubtitlesClient(Environment environment)
    : m_state(std::make_shared<State>())
{
    // The HTTP client is built from environment.http before environment is moved into the state;
    // swapping the two lines would read a moved-from value.
    m_state->http = std::make_shared<plat::HttpClient>(environment.http);
    m_state->environment = std::move(environment);
}

QString OpenSubtitlesClient::toSubLanguageId(const QString& lang)
{
    // Only the part before the first dash is kept, so "en-US" becomes "en" and then "eng"; an
    // unlisted code such as "pt-BR" comes out as "pt".
    const QString dash = lang.indexOf(u'-') < 0 ? lang : lang.left(lang.indexOf(u'-'));
    const QString code = dash.toLower();
    if (code == u"ar" || code == u"ara") return u"ara"_s;
    if (code == u"en" || code == u"eng") return u"eng"_s;
    if (code == u"fr" || code == u"fre" || code == u"fra") return u"fre"_s;
    if (code == u"es" || code == u"spa") return u"spa"_s;
    if (code == u"de" || code == u"ger" || code == u"deu") return u"ger"_s;
    return code;
}

std::optional<QString> OpenSubtitlesClient::searchPath(const OpenSubtitlesSearchParams& params)
{
    QString digits;
    // QChar::isNumber keeps every Unicode number character, so "tt1234567" gives "1234567".
    for (const char32_t c : params.imdbId.toUcs4())
        if (QChar::isNumber(c)) digits.append(QString::fromUcs4(&c, 1));
    if (digits.isEmpty()) return std::nullopt;
    // std::map orders segments by key, so a TV search reads
    // /search/episode-3/imdbid-1234567/season-2/sublanguageid-eng, while a film search is imdbid
    // then sublanguageid.
    std::map<QString, QString> segments{{u"imdbid"_s, u"imdbid-"_s + digits},
                                        {u"sublanguageid"_s, u"sublanguageid-"_s + toSubLanguageId(params.lang)}};
    // Season and episode are added only for type "tv" with both numbers set; any other search is
    // for a film.
    if (params.type == u"tv" && params.season && params.episode) {
        segments[u"season"_s] = u"season-"_s + QString::number(*params.season);
        segments[u"episode"_s] = u"episode-"_s + QString::number(*params.episode);
    }
    QStringList parts;
    for (const auto& [key, segment] : segments) parts.append(segment);
    return u"/search/"_s + parts.join(u'/');
}

QCoro::Task<QList<OpenSubtitlesEntry>> OpenSubtitlesClient::search(OpenSubtitlesSearchParams params,
                                                                   plat::CancelToken token) const
{
    const auto path = searchPath(params);
    // An id without digits ends in an immediately completed task holding an empty list, and no
    // request is made.
    if (!path) return []() -> QCoro::Task<QList<OpenSubtitlesEntry>> { co_return {}; }();
    const auto url = SubtitleHttp::parseUrl(m_state->environment.restOrigin + *path);
    if (!url) return []() -> QCoro::Task<QList<OpenSubtitlesEntry>> { co_return {}; }();
    return runSearch(m_state, *url, std::move(token));
}

std::optional<QString> OpenSubtitlesClient::validateDownloadUrl(const QString& link) const
{
    const QString trimmed = VttText::trimSpacesAndTabs(link).toString();
    if (trimmed.isEmpty()) return std::nullopt;
    const auto url = SubtitleHttp::parseUrl(trimmed);
    // The trimmed link must parse and be https on environment.downloadHost; anything else means no
    // download.
    if (!url || !SubtitleHttp::isHttpsOnHost(*url, m_state->environment.downloadHost, true)) return std::nullopt;
    return trimmed;
}

QCoro::Task<std::optional<QByteArray>> OpenSubtitlesClient::download(OpenSubtitlesEntry entry,
                                                                     plat::CancelToken token) const
{
    // The link is checked and trimmed, then parsed again for the request; a rejected link gives an
    // already completed task with no result.
    const auto link = validateDownloadUrl(entry.subDownloadLink);
    const auto url = link ? SubtitleHttp::parseUrl(*link) : std::nullopt;
    if (!url) return []() -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; }();
    return runDownload(m_state, *url, std::move(token));
}

} // namespace vezl
