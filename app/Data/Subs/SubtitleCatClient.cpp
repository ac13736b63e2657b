/*
 * Finds a SubtitleCat entry and resolves it to WebVTT. find builds a query, fetches the search
 * page, fetches up to maxDetailPages detail pages at once and picks an entry from what they hold.
 * resolveVtt fetches that entry's file: a direct file is decoded and normalized, while a
 * source-language file is decoded, sent through translateSrt and converted from SRT to WebVTT.
 * Every coroutine holds its own shared_ptr to State, which owns the environment and the one
 * HttpClient built from it, so all requests share that session.
 */
#include "app/Data/Subs/SubtitleCatClient.h"

#include "app/Data/Subs/SubcatDetail.h"
#include "app/Data/Subs/SubtitleCatState.h"
#include "app/Data/Subs/SubtitleHttp.h"
#include "app/Data/Subs/SubtitleText.h"

#include "platform/Dispatch/TaskGroup.h"
#include "platform/Net/PercentEncoding.h"

#include <QRegularExpression>

namespace vezl {

using namespace Qt::StringLiterals;

namespace {

// Pages are asked for as HTML, with English as the preferred language.
plat::HttpClient::HeaderList pageHeaders()
{
    auto list = SubtitleHttp::headers(SubtitleHttp::desktopUserAgent(), "text/html,application/xhtml+xml,*/*;q=0.8");
    list.append({QByteArrayLiteral("Accept-Language"), QByteArrayLiteral("en-US,en;q=0.9")});
    return list;
}

plat::HttpClient::HeaderList fileHeaders(const SubtitleCatClient::State& state, const QUrl& url)
{
    auto list = SubtitleHttp::headers(SubtitleHttp::desktopUserAgent());
    // The Referer names the site, so it goes to the site's own hosts only.
    if (state.isOnSite(url)) list.append({QByteArrayLiteral("Referer"), state.root().toUtf8()});
    return list;
}

QCoro::Task<std::optional<QString>> getText(std::shared_ptr<SubtitleCatClient::State> state, QUrl url,
                                            plat::CancelToken token)
{
    const auto body =
        co_await SubtitleHttp::get(state->http, url, pageHeaders(), state->http->options().maxBodyBytes, token);
    if (!body) co_return std::nullopt;
    co_return QString::fromUtf8(*body);
}

QCoro::Task<QStringList> searchPages(std::shared_ptr<SubtitleCatClient::State> state, QString query,
                                     plat::CancelToken token)
{
    // Spaces, "%" and non-ASCII are escaped by the query set; "+", "&" and "=" would change the
    // query's meaning, so they are escaped too.
    const auto encoded = SubtitleHttp::queryValue(query);
    // If the query cannot be escaped or the address will not parse, the search yields no pages and
    // nothing is sent.
    const auto url = encoded ? SubtitleHttp::parseUrl(state->root() + u"index.php?search="_s + *encoded) : std::nullopt;
    if (!url) co_return {};
    const auto html = co_await getText(state, *url, token);
    if (!html) co_return {};
    QStringList pages;
    // Scraped paths are put after the root; whether the result stays on the site is checked later,
    // in detail.
    for (const QString& path : SubcatDetail::searchResults(*html)) pages.append(state->root() + path);
    co_return pages;
}

QCoro::Task<std::optional<SubcatDetail>> detail(std::shared_ptr<SubtitleCatClient::State> state, QString page,
                                                plat::CancelToken token)
{
    const auto url = SubtitleHttp::parseUrl(page);
    // An address that parses but is not https on the site's host is dropped without a request.
    if (!url || !state->isOnSite(*url)) co_return std::nullopt;
    const auto html = co_await getText(state, *url, token);
    if (!html) co_return std::nullopt;
    co_return SubcatDetail::parse(*html, state->environment.siteOrigin);
}

// Pages past the first maxDetailPages are ignored. Details arrive in the order their fetches
// finish, and failed pages are left out.
QCoro::Task<QList<SubcatDetail>> detailsInFinishOrder(std::shared_ptr<SubtitleCatClient::State> state,
                                                      QStringList pages, plat::CancelToken token)
{
    plat::TaskGroup<std::optional<SubcatDetail>> group(token);
    for (const QString& page : pages.mid(0, SubtitleCatClient::maxDetailPages))
        group.add([state, page](plat::CancelToken child) { return detail(state, page, child); });
    QList<SubcatDetail> details;
    while (auto result = co_await group.next())
        if (*result) details.append(std::move(**result));
    co_return details;
}

// The source-language file's address, only when it stays on the site's host.
std::optional<QString> origUrl(const SubtitleCatClient::State& state, const SubcatDetail& d)
{
    // Requiring a leading "/" keeps the folder a path: appended to the origin, a folder such as
    // "/subs/1/" with "a.srt" gives origin + "/subs/1/a.srt", while text without the slash could
    // run into the authority part. The host check then rejects anything that still leaves the
    // site.
    if (d.folder.isEmpty() || d.origFilename.isEmpty() || !d.folder.startsWith(u'/')) return std::nullopt;
    const QString address = state.environment.siteOrigin + d.folder + d.origFilename;
    const auto url = SubtitleHttp::parseUrl(address);
    if (!url || !state.isOnSite(*url)) return std::nullopt;
    return address;
}

// Two passes: a direct link whose code equals `lang` exactly, on any detail, beats every
// source-language file. Only when none matches is the first detail (in finish order) with a valid
// source file used.
std::optional<SubcatEntry> chooseEntry(const SubtitleCatClient::State& state, const QList<SubcatDetail>& details,
                                       const QString& lang)
{
    for (const auto& d : details)
        for (const auto& link : d.directs)
            if (link.code == lang) return SubcatEntry{link.url, std::nullopt, lang};
    for (const auto& d : details)
        if (auto address = origUrl(state, d)) return SubcatEntry{std::nullopt, *address, lang};
    return std::nullopt;
}

// No search results means no detail requests.
QCoro::Task<std::optional<SubcatEntry>> runFind(std::shared_ptr<SubtitleCatClient::State> state, QString query,
                                                QString lang, plat::CancelToken token)
{
    const QStringList pages = co_await searchPages(state, query, token);
    if (pages.isEmpty()) co_return std::nullopt;
    const auto details = co_await detailsInFinishOrder(state, pages, token);
    co_return chooseEntry(*state, details, lang);
}

QCoro::Task<std::optional<QByteArray>> getFile(std::shared_ptr<SubtitleCatClient::State> state, QString address,
                                               plat::CancelToken token)
{
    const auto url = SubtitleHttp::parseUrl(address);
    if (!url) co_return std::nullopt;
    // The Referer is added only for on-site addresses, and the body is capped at maxFileBytes.
    auto body = co_await SubtitleHttp::get(state->http, *url, fileHeaders(*state, *url),
                                           SubtitleCatClient::maxFileBytes, token);
    // An empty body counts as a failure, like no body at all.
    if (!body || body->isEmpty()) co_return std::nullopt;
    co_return body;
}

QCoro::Task<std::optional<QString>> runResolve(std::shared_ptr<SubtitleCatClient::State> state,
                                               SubtitleCatClient client, SubcatEntry entry, plat::CancelToken token)
{
    // A direct link takes precedence; origUrl is read only when there is none.
    if (entry.directUrl) {
        const auto bytes = co_await getFile(state, *entry.directUrl, token);
        if (!bytes) co_return std::nullopt;
        // The file is already in the wanted language, so it is only decoded and normalized, with
        // its address passed along.
        co_return normalizeSubtitleText(decodeSubtitleBytes(*bytes), std::nullopt, *entry.directUrl);
    }
    if (!entry.origUrl) co_return std::nullopt;
    const auto bytes = co_await getFile(state, *entry.origUrl, token);
    if (!bytes) co_return std::nullopt;
    // The copied client shares the same state, so translation uses the same session and limits.
    const auto translated = co_await client.translateSrt(decodeSubtitleBytes(*bytes), entry.targetLang, token);
    if (!translated) co_return std::nullopt;
    // The translated text is still SRT, so it is converted only after translation.
    co_return srtToVtt(*translated);
}

} // namespace

plat::HttpClient::Options SubtitleCatClient::defaultHttpOptions()
{
    // The second limit is the whole request's, longer here than SubDL's 20 s.
    return SubtitleHttp::sessionOptions(std::chrono::seconds(12), std::chrono::seconds(40));
}

SubtitleCatClient::SubtitleCatClient()
    : SubtitleCatClient(Environment())
{
}

SubtitleCatClient::SubtitleCatClient(Environment environment)
    : m_state(std::make_shared<State>())
{
    // The HttpClient is built from environment.http before the environment is moved into the
    // state, since the moved-from value may no longer hold the options.
    m_state->http = std::make_shared<plat::HttpClient>(environment.http);
    m_state->environment = std::move(environment);
}

QString SubtitleCatClient::buildQuery(const QString& title, std::optional<std::int64_t> season,
                                      std::optional<std::int64_t> episode)
{
    static const QRegularExpression whiteSpace(uR"(\s+)"_s);
    // Example: "The  Office\n" with season 2 and episode 5 gives "The Office S02E05". Width 2 only
    // pads, so episode 123 gives "E123".
    QString query = QString(title).replace(whiteSpace, u" "_s).trimmed();
    // Both numbers are needed; one without the other gives the bare title.
    if (!season || !episode) return query;
    return query + u" S"_s + u"%1"_s.arg(*season, 2, 10, QLatin1Char('0')) + u'E' +
        u"%1"_s.arg(*episode, 2, 10, QLatin1Char('0'));
}

QString SubtitleCatClient::normalizeLang(const QString& code)
{
    QString lower = code.toLower();
    // The replacements compare the whole lowercased code, so only a bare "iw" becomes "he";
    // "iw-IL" passes unchanged and ends as "iw" once the part after the dash is dropped.
    if (lower == u"iw")
        lower = u"he"_s;
    else if (lower == u"jw")
        lower = u"jv"_s;
    else if (lower == u"in")
        lower = u"id"_s;
    return beforeDash(lower);
}

QCoro::Task<std::optional<SubcatEntry>> SubtitleCatClient::find(QString title, std::optional<std::int64_t> season,
                                                                std::optional<std::int64_t> episode, QString lang,
                                                                plat::CancelToken token) const
{
    // The query is built before the coroutine starts, so it depends only on the arguments.
    return runFind(m_state, buildQuery(title, season, episode), std::move(lang), std::move(token));
}

QCoro::Task<std::optional<QString>> SubtitleCatClient::resolveVtt(SubcatEntry entry, plat::CancelToken token) const
{
    // `*this` is passed by value: the copy holds the same shared state, and translateSrt is called
    // on it.
    return runResolve(m_state, *this, std::move(entry), std::move(token));
}

} // namespace vezl
