#pragma once

#include "platform/Net/HttpClient.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace plat {

class ConfigReader;

// Update checks against a version feed: a small JSON document at the address the configuration
// names under "UPDATE_FEED_URL", fetched over http or https:
//   {"version": "1.4.0", "url": "https://example.org/vezl-1.4.0.tar.xz"}
// "version" is required (one to four dot-separated decimal numbers; a missing number counts as
// 0, so "1.4" equals "1.4.0"); "url", where the new version can be had, is optional and must
// be http or https. Nothing is downloaded or installed: a check only tells whether the feed
// names a newer version than the running one.
//
// Without a feed address no check can start (`canCheckForUpdates` stays false). With one, a
// check may start whenever none is running. Main thread only: create it, call it and read it
// on the thread with the Qt event loop; `canCheckForUpdatesChanged` is emitted there.
class Updater : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kFeedKey = "UPDATE_FEED_URL";

    struct Options {
        std::optional<QUrl> feedUrl; // nothing: updates cannot be checked
        QString currentVersion;
        HttpClient::Options http = defaultHttpOptions();
    };

    enum class Outcome {
        updateAvailable,
        upToDate,      // the feed names the running version or an older one
        unreachable,   // no answer, or an answer other than 200
        malformedFeed, // an answer that is not a feed as described above
        notConfigured,
        alreadyChecking,
    };

    struct Result {
        Outcome outcome = Outcome::notConfigured;
        QString latestVersion; // as the feed wrote it, when it could be read
        QUrl downloadUrl;      // empty when the feed gave none
    };

    // 10 s without progress, 20 s in all, nothing cached.
    static HttpClient::Options defaultHttpOptions();
    // The feed address of the configuration: trimmed, and only when it is an http or https URL
    // with a host.
    static std::optional<QUrl> feedUrlFrom(const ConfigReader& info);

    explicit Updater(Options options, QObject* parent = nullptr);
    ~Updater() override;

    bool isConfigured() const { return m_options.feedUrl.has_value(); }
    bool canCheckForUpdates() const { return isConfigured() && !m_checking; }
    const QString& currentVersion() const { return m_options.currentVersion; }

    // Reads the feed once. Never throws; the result says what happened.
    QCoro::Task<Result> checkForUpdates();

    // The feed's reading compared with `currentVersion` (parsing only, no network).
    static Result readFeed(const QByteArray& body, const QString& currentVersion);
    // Negative, zero or positive as `a` is older than, equal to or newer than `b`; nothing when
    // either is not a version.
    static std::optional<int> compareVersions(const QString& a, const QString& b);

Q_SIGNALS:
    void canCheckForUpdatesChanged();

private:
    void setChecking(bool checking);

    Options m_options;
    HttpClient m_http;
    bool m_checking = false;
};

} // namespace plat
