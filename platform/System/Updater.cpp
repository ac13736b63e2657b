/*
 * Checks a JSON version feed over HTTP in a coroutine. checkForUpdates refuses when no feed is
 * configured or a check runs, marks the check running, awaits the get, then hands the body to
 * readFeed, which parses it and calls compareVersions. feedUrlFrom takes the address from the
 * configuration; setChecking emits canCheckForUpdatesChanged only on an actual change.
 */
#include "platform/System/Updater.h"
#include "platform/System/SystemLog.h"

#include "platform/System/ConfigReader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QVector>

#include <utility>

namespace plat {

namespace {
// Passed as the body limit in defaultHttpOptions.
constexpr qint64 kMaxFeedBytes = 64 * 1024;
constexpr int kMaxVersionParts = 4;

bool isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

std::optional<QVector<qulonglong>> versionParts(const QString& text)
{
    const QStringList parts = text.trimmed().split(u'.');
    // Five or more parts is not a version, e.g. "1.2.3.4.5"; an empty text gives one empty part,
    // refused below.
    if (parts.isEmpty() || parts.size() > kMaxVersionParts) return std::nullopt;
    QVector<qulonglong> numbers;
    for (const QString& part : parts) {
        bool ok = false;
        const qulonglong n = part.toULongLong(&ok);
        // toULongLong accepts a sign and blanks; a version part is digits only.
        if (!ok || part.isEmpty() || part.front() < u'0' || part.front() > u'9') return std::nullopt;
        numbers.append(n);
    }
    numbers.resize(kMaxVersionParts, 0);
    return numbers;
}
} // namespace

HttpClient::Options Updater::defaultHttpOptions()
{
    HttpClient::Options options;
    options.idleTimeout = std::chrono::seconds(10);
    options.totalTimeout = std::chrono::seconds(20);
    options.cachePolicy = HttpClient::CachePolicy::none;
    options.maxBodyBytes = kMaxFeedBytes;
    return options;
}

std::optional<QUrl> Updater::feedUrlFrom(const ConfigReader& info)
{
    const auto raw = info.value(QString::fromLatin1(kFeedKey));
    if (!raw) return std::nullopt;
    const QUrl url(raw->trimmed(), QUrl::StrictMode);
    if (!isWebUrl(url)) {
        // A blank value counts as no address and is not logged.
        if (!raw->trimmed().isEmpty()) qCWarning(lcSystem) << "the update feed address is not an http(s) URL";
        return std::nullopt;
    }
    return url;
}

Updater::Updater(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_http(m_options.http)
{
}

Updater::~Updater() = default;

void Updater::setChecking(bool checking)
{
    if (m_checking == checking) return;
    m_checking = checking;
    Q_EMIT canCheckForUpdatesChanged();
}

QCoro::Task<Updater::Result> Updater::checkForUpdates()
{
    if (!isConfigured()) co_return Result{Outcome::notConfigured, {}, {}};
    if (m_checking) co_return Result{Outcome::alreadyChecking, {}, {}};
    setChecking(true);
    // The updater may be destroyed while the request is pending, so the guard is checked after the
    // await before any member is touched.
    QPointer<Updater> self(this);
    const QString current = m_options.currentVersion;
    const HttpClient::Response response = co_await m_http.get(*m_options.feedUrl);
    // m_checking is not reset here since the object is gone.
    if (!self) co_return Result{Outcome::unreachable, {}, {}};
    setChecking(false);
    // Any status other than 200, including other 2xx codes, counts as unreachable.
    if (!response.ok() || response.status != 200) {
        qCInfo(lcSystem) << "update feed unreachable:" << response.status << response.errorText;
        co_return Result{Outcome::unreachable, {}, {}};
    }
    co_return readFeed(response.body, current);
}

Updater::Result Updater::readFeed(const QByteArray& body, const QString& currentVersion)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    const QJsonObject feed = document.object();
    const QJsonValue version = feed.value(u"version");
    const QJsonValue address = feed.value(u"url");
    // Invalid JSON, a non-object document or a version that is not a string gives malformed with
    // no version.
    if (error.error != QJsonParseError::NoError || !document.isObject() || !version.isString()) {
        return Result{Outcome::malformedFeed, {}, {}};
    }
    // From here on the version is reported even when the outcome stays malformed.
    Result result{Outcome::malformedFeed, version.toString(), {}};
    if (!address.isUndefined()) {
        const QUrl url(address.toString(), QUrl::StrictMode);
        // A url that is present but not a string, or not http(s) with a host, makes the whole feed
        // malformed.
        if (!address.isString() || !isWebUrl(url)) return result;
        result.downloadUrl = url;
    }
    const auto order = compareVersions(result.latestVersion, currentVersion);
    // Also malformed when the running version does not parse.
    if (!order) return result;
    result.outcome = *order > 0 ? Outcome::updateAvailable : Outcome::upToDate;
    return result;
}

std::optional<int> Updater::compareVersions(const QString& a, const QString& b)
{
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    if (!left || !right) return std::nullopt;
    for (int i = 0; i < kMaxVersionParts; ++i) {
        // The first differing part decides: "1.10" against "1.9" gives 1, since parts compare as
        // numbers, not text.
        if ((*left)[i] != (*right)[i]) return (*left)[i] < (*right)[i] ? -1 : 1;
    }
    return 0;
}

} // namespace plat
