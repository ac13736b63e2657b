/*
 * Client of the companion service's dubbed catalogue. Each public method forwards to a free
 * coroutine that takes the shared State by value, so a request keeps the base address and the HTTP
 * client alive after the resolver is gone. items() and episodesOf() build the address with
 * State::endpoint, fetch it through getBody, and pass the bytes to the static decoders, which turn
 * every JSON error into an empty result. Episodes are sorted by the numeric value of their "ep"
 * key and renumbered from 1.
 */
#include "app/Data/Streaming/ArabicToonsResolver.h"

#include "app/Domain/BoundedJson.h"
#include "app/Domain/RecordJson.h"

#include "platform/Net/PercentEncoding.h"

#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace vezl {

namespace {

namespace rj = recordjson;
using Query = std::vector<std::pair<QString, QString>>;

nlohmann::json parseObject(QByteArrayView body)
{
    // Parse errors and a top level that is not an object both surface as nlohmann exceptions,
    // which the decoders catch.
    nlohmann::json json = BoundedJson::parse(body);
    rj::requireObject(json);
    return json;
}

const nlohmann::json& requiredArray(const nlohmann::json& object, const char* key)
{
    const nlohmann::json& value = rj::required(object, key);
    // Raised as a json type_error so that the decoders' single catch of nlohmann exceptions also
    // covers a key that is not an array.
    if (!value.is_array()) throw nlohmann::json::type_error::create(302, std::string(key) + " is not an array", &value);
    return value;
}

DubbedSeries seriesOf(const nlohmann::json& item)
{
    rj::requireObject(item);
    DubbedSeries series;
    series.slug = rj::reqText(item, "slug");
    series.id = rj::reqText(item, "id");
    series.title = rj::reqText(item, "title");
    series.kind = rj::reqText(item, "kind") == u"movie" ? DubbedKind::movie : DubbedKind::series;
    return series;
}

// The whole text as a signed decimal ("+" or "-" allowed, digits only) within 64 bits; else 0.
std::int64_t epValue(const QString& ep)
{
    qsizetype i = 0;
    const bool negative = !ep.isEmpty() && ep[0] == u'-';
    if (!ep.isEmpty() && (ep[0] == u'-' || ep[0] == u'+')) ++i;
    if (i == ep.size()) return 0;
    // Accumulated as a negative number, whose range reaches the minimum.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    // "+12" skips the sign, accumulates -1 then -12, and returns 12. "-3" returns -3. "" and "-"
    // return 0 at the check above, and "1a" returns 0 at its letter.
    for (; i < ep.size(); ++i) {
        const char16_t c = ep[i].unicode();
        if (c < u'0' || c > u'9') return 0;
        const int digit = c - u'0';
        // The check runs before the multiply: value * 10 - digit stays at or above the minimum
        // exactly when value >= (lowest + digit) / 10. The division truncates toward zero, which
        // rounds this negative bound up, so the test is exact for integers.
        if (value < (lowest + digit) / 10) return 0;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The minimum has no positive counterpart, so "9223372036854775808" gives 0 while
    // "-9223372036854775808" keeps its value.
    return value == lowest ? 0 : -value;
}

} // namespace

struct ArabicToonsResolver::State {
    State(QString base, plat::HttpClient::Options options)
        : baseUrl(std::move(base))
        , http(std::move(options))
    {
    }

    // base + path with the query's values escaped; nothing when that is not a URL.
    std::optional<QUrl> endpoint(const QString& path, const Query& query) const
    {
        // StrictMode makes a base or path containing characters that need escaping invalid,
        // instead of repairing it.
        QUrl url(baseUrl + path, QUrl::StrictMode);
        if (!url.isValid()) return std::nullopt;
        QStringList items;
        for (const auto& [name, value] : query) {
            // Values are escaped here and the query is set as already-encoded text, so an '&' or
            // '=' inside a value cannot start another parameter. A value that does not encode
            // fails the whole address.
            const auto encoded = plat::PercentEncoding::encodeQueryValue(value);
            if (!encoded) return std::nullopt;
            items << name + u'=' + *encoded;
        }
        url.setQuery(items.join(u'&'), QUrl::StrictMode);
        if (!url.isValid()) return std::nullopt;
        return url;
    }

    const QString baseUrl;
    plat::HttpClient http;
};

namespace {

using ToonsState = ArabicToonsResolver::State;

// The body of a 200 answer; nothing for any failure.
QCoro::Task<std::optional<QByteArray>> getBody(std::shared_ptr<ToonsState> state, QUrl url, plat::CancelToken token)
{
    plat::HttpClient::Response response = co_await state->http.get(std::move(url), token);
    // Checked after the await, so a cancellation that came while the response was finishing still
    // throws instead of returning data.
    token.throwIfCancelled();
    // ok() alone is not enough: any status other than exactly 200 gives nothing.
    if (!response.ok() || response.status != 200) co_return std::nullopt;
    co_return std::move(response.body);
}

QCoro::Task<std::vector<DubbedSeries>> items(std::shared_ptr<ToonsState> state, QString path, Query query,
                                             plat::CancelToken token)
{
    // An unconfigured base sends nothing and reports an empty list.
    if (state->baseUrl.isEmpty()) co_return std::vector<DubbedSeries>{};
    auto url = state->endpoint(path, query);
    if (!url) co_return std::vector<DubbedSeries>{};
    const auto body = co_await getBody(state, std::move(*url), token);
    if (!body) co_return std::vector<DubbedSeries>{};
    // A body that does not decode also becomes an empty list, so callers cannot tell it from a
    // search with no results.
    co_return ArabicToonsResolver::decodeItems(*body).value_or(std::vector<DubbedSeries>{});
}

QCoro::Task<std::optional<std::vector<DubbedEpisode>>> episodesOf(std::shared_ptr<ToonsState> state,
                                                                  DubbedSeries series, plat::CancelToken token)
{
    if (state->baseUrl.isEmpty()) co_return std::nullopt;
    auto url = state->endpoint(QStringLiteral("/dubbed/episodes"),
                               {{QStringLiteral("slug"), series.slug}, {QStringLiteral("id"), series.id}});
    if (!url) co_return std::nullopt;
    const auto body = co_await getBody(state, std::move(*url), token);
    if (!body) co_return std::nullopt;
    // Unlike items(), a failure stays nullopt here, so a failed fetch stays distinct from a series
    // with no episodes.
    co_return ArabicToonsResolver::decodeEpisodes(*body);
}

} // namespace

plat::HttpClient::Options ArabicToonsResolver::defaultHttpOptions()
{
    plat::HttpClient::Options options;
    options.idleTimeout = std::chrono::seconds(20);
    options.cachePolicy = plat::HttpClient::CachePolicy::none;
    return options;
}

ArabicToonsResolver::ArabicToonsResolver(QString baseUrl, plat::HttpClient::Options http)
    : m_state(std::make_shared<State>(std::move(baseUrl), std::move(http)))
{
}

ArabicToonsResolver::~ArabicToonsResolver() = default;

QCoro::Task<std::vector<DubbedSeries>> ArabicToonsResolver::catalog(DubbedCategory category, std::int64_t page,
                                                                    plat::CancelToken token)
{
    return items(m_state, QStringLiteral("/dubbed/catalog"),
                 {{QStringLiteral("cat"), toRaw(category)}, {QStringLiteral("page"), QString::number(page)}},
                 std::move(token));
}

QCoro::Task<std::vector<DubbedSeries>> ArabicToonsResolver::search(QString query, plat::CancelToken token)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        // The task is already finished, so the caller awaits the same type whether or not a
        // request is made. The same trimmed text is both tested and sent.
        return []() -> QCoro::Task<std::vector<DubbedSeries>> { co_return std::vector<DubbedSeries>{}; }();
    }
    return items(m_state, QStringLiteral("/dubbed/search"), {{QStringLiteral("q"), trimmed}}, std::move(token));
}

QCoro::Task<std::optional<std::vector<DubbedEpisode>>> ArabicToonsResolver::episodes(DubbedSeries series,
                                                                                     plat::CancelToken token)
{
    return episodesOf(m_state, std::move(series), std::move(token));
}

std::optional<std::vector<DubbedSeries>> ArabicToonsResolver::decodeItems(QByteArrayView body)
{
    try {
        const nlohmann::json json = parseObject(body);
        std::vector<DubbedSeries> out;
        // One item with a missing or mistyped key throws out of seriesOf and discards the whole
        // list, not just that item.
        for (const auto& item : requiredArray(json, "items")) out.push_back(seriesOf(item));
        return out;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<DubbedEpisode>> ArabicToonsResolver::decodeEpisodes(QByteArrayView body)
{
    try {
        const nlohmann::json json = parseObject(body);
        std::vector<std::pair<std::int64_t, QString>> entries;
        for (const auto& entry : requiredArray(json, "episodes")) {
            rj::requireObject(entry);
            (void)rj::reqInt64(entry, "number");
            const QString ep = rj::reqText(entry, "ep");
            entries.emplace_back(epValue(ep), ep);
        }
        // The sort is stable, so equal values keep the service's order. Non-numeric keys count as
        // 0: "10", "2", "x" become "x", "2", "10", numbered 1, 2, 3.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<DubbedEpisode> out;
        out.reserve(entries.size());
        // out.size() is read before the push, so the first entry gets number 1.
        for (auto& [value, ep] : entries) out.push_back({static_cast<std::int64_t>(out.size()) + 1, std::move(ep)});
        return out;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace vezl
