#pragma once
// SubtitleResolver: the one service through which the player finds and loads external
// subtitles. Discovery asks five services at once (Tesk, OpenSubtitles, Wyzie, SubDL and, for
// Arabic, SubtitleCat), each within its own time limit, merges their candidates in that fixed
// order without duplicates and keeps the result for six hours (32 keys). Resolution downloads a
// candidate, unpacks and converts it, and keeps its parsed cues (16 candidates) so a second
// pick needs no network. Nothing throws; the worst answers are an empty list and absent.
//
// Threads: a main-thread service. Build it and call it on the thread with the Qt event loop;
// calls interleave at their waits (two discoveries of one key may both search; the later store
// wins). A call in flight keeps the service's state alive, so the service may be destroyed
// meanwhile. Cancelling a call's token ends its network work; a cancelled discovery answers
// what had finished (usually nothing) and caches nothing.
#include "app/Data/Subs/EpisodeCatalog.h"
#include "app/Data/Subs/OpenSubtitlesClient.h"
#include "app/Data/Subs/ResolvedSubtitle.h"
#include "app/Data/Subs/SubdlClient.h"
#include "app/Data/Subs/SubtitleCandidate.h"
#include "app/Data/Subs/SubtitleCatClient.h"
#include "app/Data/Subs/WyzieClient.h"
#include "app/Domain/StreamRequest.h"

#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Net/HttpClient.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace vezl {

class SubtitleResolver {
public:
    struct Timings {
        std::chrono::milliseconds serviceLimit{12000}; // per service, per discovery
        std::chrono::seconds discoveryLifetime{21600}; // a cached discovery is used up to this age
        std::chrono::milliseconds retryPause{350};     // anime-site fetch: first pause ...
        std::chrono::milliseconds retryPauseStep{400}; // ... and what each later one adds
    };

    struct Environment {
        QString teskBaseUrl;      // the Tesk service's base; empty (or not https) turns it off
        QString animeSiteDomain;  // fetches on this host or its subdomains get the Referer and 3 tries
        QString animeSiteReferer; // that site's home page
        plat::HttpClient::Options http = defaultHttpOptions();
        plat::Scheduler* scheduler = nullptr; // the system one when null; its clock dates the cache
        Timings timings;
    };

    static constexpr int maxDiscoveryKeys = 32;
    static constexpr int maxCueKeys = 16;
    static constexpr qint64 maxSubtitleBytes = 2 * 1024 * 1024;

    // 10 s without progress, 20 s for a whole request.
    static plat::HttpClient::Options defaultHttpOptions();

    SubtitleResolver(std::shared_ptr<SubdlClient> subdl, std::shared_ptr<WyzieClient> wyzie,
                     std::shared_ptr<OpenSubtitlesClient> openSubtitles, std::shared_ptr<SubtitleCatClient> subcat,
                     std::shared_ptr<EpisodeCatalog> tmdb);
    SubtitleResolver(std::shared_ptr<SubdlClient> subdl, std::shared_ptr<WyzieClient> wyzie,
                     std::shared_ptr<OpenSubtitlesClient> openSubtitles, std::shared_ptr<SubtitleCatClient> subcat,
                     std::shared_ptr<EpisodeCatalog> tmdb, Environment environment);
    ~SubtitleResolver();
    SubtitleResolver(const SubtitleResolver&) = delete;
    SubtitleResolver& operator=(const SubtitleResolver&) = delete;

    // In the request's subLang, or in English when that finds nothing.
    QCoro::Task<QList<SubtitleCandidate>> discoverCandidates(StreamRequest request, plat::CancelToken token = {});
    // In `lang`, no fallback.
    QCoro::Task<QList<SubtitleCandidate>> discoverCandidates(StreamRequest request, QString lang,
                                                             plat::CancelToken token = {});
    // The candidate's cues moved by offsetMs (clamped at 0); absent when nothing usable came.
    QCoro::Task<std::optional<ResolvedSubtitle>> resolveCandidate(SubtitleCandidate candidate, StreamRequest request,
                                                                  std::int64_t offsetMs, plat::CancelToken token = {});

    // Two lower-case letters from the text before its first "-" (pt-BR gives pt).
    static QString discoveryLanguage(const QString& lang);
    // "<tmdb id or imdb id>:<season>:<episode>:<language>".
    static QString discoveryKey(const StreamRequest& request, const QString& lang);
    // The Tesk list address, absent without a TMDB id or an https base.
    std::optional<QString> teskSubtitleEndpoint(const StreamRequest& request) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vezl
