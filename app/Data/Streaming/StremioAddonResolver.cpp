/*
 * Turns a title request into playable sources by asking every enabled Stremio add-on at once.
 * resolve builds the protocol type and id, streams keeps the qualifying add-ons, and
 * mergeInFinishOrder starts one fetch per add-on in a task group. Each fetch builds its address
 * with streamUrl, sends it, decodes the body and maps the streams with sourcesOf. The lists are
 * appended as the fetches finish, then distinctCapped drops repeated addresses and applies the
 * cap. One State, held through a shared pointer, is captured by every task, so it lives until the
 * last request ends.
 */
#include "app/Data/Streaming/StremioAddonResolver.h"

#include "app/Data/Streaming/AddonAddress.h"
#include "app/Data/Streaming/AddonStreamLabel.h"
#include "app/Data/Streaming/DebridAddonUrl.h"
#include "app/Data/Streaming/StremioStreamResponse.h"
#include "platform/Dispatch/TaskGroup.h"
#include "platform/Net/PercentEncoding.h"

#include <QSet>
#include <QUrl>

#include <utility>

namespace vezl {

// Holds the HTTP client and the debrid settings; every fetch task holds its own reference to it.
struct StremioAddonResolver::State {
    explicit State(Environment environment)
        : http(withUserAgent(environment.http, environment.userAgent))
        , debridAddonBase(std::move(environment.debridAddonBase))
        , debridCredentials(std::move(environment.debridCredentials))
    {
    }

    // Takes the options by value so the caller's copy stays as it is; the user agent is stored as
    // UTF-8 bytes.
    static plat::HttpClient::Options withUserAgent(plat::HttpClient::Options options, const QString& userAgent)
    {
        options.userAgent = userAgent.toUtf8();
        return options;
    }

    plat::HttpClient http;
    QString debridAddonBase;
    std::function<std::vector<DebridCredential>()> debridCredentials;
};

namespace {

using State = StremioAddonResolver::State;

bool isSafeHeaderValue(const QString& value)
{
    // A CR or LF would end the header line early and begin another.
    return !value.contains(u'\r') && !value.contains(u'\n') && !value.contains(QChar(u'\0'));
}

// The first of the two spellings that is present; a value that could break a header line is
// dropped rather than passed on to the player.
std::optional<QString> proxyHeader(const StremioStream& stream, const char* key, const char* lowerKey)
{
    // The exact spelling is tried first and the lower-case one only when it is absent; an exact
    // value that fails the check gives nothing, and the lower-case one is not tried.
    auto value = stream.requestHeader(key);
    if (!value) value = stream.requestHeader(lowerKey);
    if (value && !isSafeHeaderValue(*value)) return std::nullopt;
    return value;
}

// Falls back to the add-on's name when the base does not parse strictly or has no host.
QString hostLabel(const QString& base, const QString& addonName)
{
    const QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return addonName;
    return url.host();
}

HlsStreamSource sourceOf(const StremioStream& stream, const QString& address, const QString& host)
{
    HlsStreamSource source;
    source.url = address;
    source.label = addonStreamLabel(stream);
    // The key joins the add-on's host label with an id derived from the stream address, so the
    // same address from two hosts gives two keys.
    source.sourceKey = QStringLiteral("addon:") + host + u':' + stableAddonId(address);
    source.mediaKind = inferStreamMediaKind(address, std::nullopt);
    source.httpUserAgent = proxyHeader(stream, "User-Agent", "user-agent");
    source.httpReferer = proxyHeader(stream, "Referer", "referer");
    return source;
}

std::vector<HlsStreamSource> sourcesOf(const std::vector<StremioStream>& streams, const QString& host)
{
    std::vector<HlsStreamSource> sources;
    QSet<QString> used;
    for (const auto& stream : streams) {
        // A stream with an info hash is skipped even when it also carries a url.
        if (!stream.url || stream.infoHash) continue;
        const QString address = stream.url->trimmed();
        // Within one add-on's list the first stream with a given trimmed address wins, and its
        // headers and label are the ones kept.
        if (address.isEmpty() || !isHttpsUrl(address) || used.contains(address)) continue;
        used.insert(address);
        sources.push_back(sourceOf(stream, address, host));
    }
    return sources;
}

// The address to ask, or nothing when the add-on cannot be asked.
std::optional<QUrl> streamUrl(const State& state, const StreamAddon& addon, const QString& type, const QString& id)
{
    // Credentials are read again on each request; without a provider the list is empty.
    const auto credentials = state.debridCredentials ? state.debridCredentials() : std::vector<DebridCredential>{};
    const auto base = DebridAddonUrl::withToken(stremioBase(addon), state.debridAddonBase, credentials);
    // When withToken gives nothing, this add-on is not asked.
    if (!base) return std::nullopt;
    // An identifier that cannot be encoded is not asked for as it stands: its "/", "?" or "#"
    // would address another resource of the add-on than its stream list.
    const auto encodedId = plat::PercentEncoding::encode(id, plat::PercentEncoding::CharacterSet::urlHostAllowed);
    if (!encodedId) return std::nullopt;
    const QString address = *base + QStringLiteral("/stream/") + type + u'/' + *encodedId + QStringLiteral(".json");
    // The whole built address is checked again, so a base that is not https is never asked.
    if (!isHttpsUrl(address)) return std::nullopt;
    return QUrl(address, QUrl::StrictMode);
}

// State, add-on, type and id are taken by value so they stay alive across the suspension; every
// failure path yields an empty list rather than an error.
QCoro::Task<std::vector<HlsStreamSource>> fetch(std::shared_ptr<State> state, StreamAddon addon, QString type,
                                                QString id, plat::CancelToken token)
{
    const auto url = streamUrl(*state, addon, type, id);
    if (!url) co_return {};
    plat::HttpClient::Request request;
    request.url = *url;
    request.headers = {{"Accept", "application/json"}};
    // The limit matches the decoder's, so a larger body is not read into memory only to be
    // refused.
    request.maxBodyBytes = StremioStreamResponse::maxBodyBytes;
    const auto response = co_await state->http.send(std::move(request), token);
    // Only an exact 200 counts; other 2xx statuses give nothing.
    if (!response.ok() || response.status != 200) co_return {};
    const auto decoded = StremioStreamResponse::decode(response.body);
    if (!decoded || !decoded->streams) co_return {};
    // The host label comes from the add-on's own base, not from the address with a token put in.
    co_return sourcesOf(*decoded->streams, hostLabel(stremioBase(addon), addon.name));
}

// Keeps the add-ons' order; disabled ones and other kinds are left out.
std::vector<StreamAddon> qualifying(const std::vector<StreamAddon>& addons)
{
    std::vector<StreamAddon> asked;
    for (const auto& addon : addons)
        if (addon.enabled && addon.kind == StreamAddon::Kind::stremio) asked.push_back(addon);
    return asked;
}

// The task group passes each fetch its own child token tied to the caller's; next() yields each
// finished list and then nothing once all are done, so the merged order can differ between runs.
QCoro::Task<std::vector<HlsStreamSource>> mergeInFinishOrder(std::shared_ptr<State> state,
                                                             std::vector<StreamAddon> addons, QString type, QString id,
                                                             plat::CancelToken token)
{
    plat::TaskGroup<std::vector<HlsStreamSource>> group(token);
    for (auto& addon : addons)
        group.add([state, addon, type, id](plat::CancelToken child) { return fetch(state, addon, type, id, child); });
    std::vector<HlsStreamSource> merged;
    while (auto list = co_await group.next())
        merged.insert(merged.end(), std::make_move_iterator(list->begin()), std::make_move_iterator(list->end()));
    co_return merged;
}

} // namespace

plat::HttpClient::Options StremioAddonResolver::defaultHttpOptions()
{
    plat::HttpClient::Options options;
    options.idleTimeout = std::chrono::seconds(12);
    options.totalTimeout = std::chrono::seconds(12);
    options.cachePolicy = plat::HttpClient::CachePolicy::none;
    return options;
}

StremioAddonResolver::StremioAddonResolver(Environment environment)
    : m_state(std::make_shared<State>(std::move(environment)))
{
}

QCoro::Task<std::vector<HlsStreamSource>>
StremioAddonResolver::resolve(StreamRequest request, std::vector<StreamAddon> addons, plat::CancelToken token) const
{
    // Any type other than tv is asked as "movie"; for tv, season 2 episode 5 gives the id
    // "<imdbId>:2:5".
    if (request.imdbId.isEmpty()) co_return {};
    QString id = request.imdbId;
    if (request.type == ContentType::tv) {
        if (!request.season || !request.episode) co_return {};
        id += u':' + QString::number(*request.season) + u':' + QString::number(*request.episode);
    }
    const QString type = request.type == ContentType::tv ? QStringLiteral("series") : QStringLiteral("movie");
    co_return co_await streams(type, id, std::move(addons), token);
}

QCoro::Task<std::vector<HlsStreamSource>>
StremioAddonResolver::streams(QString type, QString id, std::vector<StreamAddon> addons, plat::CancelToken token) const
{
    auto asked = qualifying(addons);
    if (asked.empty()) co_return {};
    auto merged = co_await mergeInFinishOrder(m_state, std::move(asked), std::move(type), std::move(id), token);
    // Repeats are dropped again across add-ons; the add-on that finished first keeps the address.
    co_return distinctCapped(std::move(merged));
}

std::vector<HlsStreamSource> StremioAddonResolver::distinctCapped(std::vector<HlsStreamSource> sources)
{
    std::vector<HlsStreamSource> kept;
    QSet<QString> seen;
    for (auto& source : sources) {
        // The cap is checked before the duplicate test, so the 12th distinct source ends the scan
        // and later ones are discarded unseen.
        if (kept.size() == maxSources) break;
        // Addresses are compared as exact strings, so addresses that differ only in case are both
        // kept.
        if (seen.contains(source.url)) continue;
        seen.insert(source.url);
        kept.push_back(std::move(source));
    }
    return kept;
}

} // namespace vezl
