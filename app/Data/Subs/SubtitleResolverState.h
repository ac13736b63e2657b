#pragma once
// The subtitle resolver's state and the steps its concern files share; for its own source
// files only. Everything here runs on the main thread, between waits.
#include "app/Data/Subs/SubtitleResolver.h"

#include <QHash>
#include <QStringList>

namespace vezl {

struct DiscoveryCacheEntry {
    QList<SubtitleCandidate> candidates; // never empty
    plat::Clock::TimePoint ts;
};

struct SubtitleResolver::State {
    std::shared_ptr<SubdlClient> subdl;
    std::shared_ptr<WyzieClient> wyzie;
    std::shared_ptr<OpenSubtitlesClient> openSubtitles;
    std::shared_ptr<SubtitleCatClient> subcat;
    std::shared_ptr<EpisodeCatalog> tmdb;
    std::shared_ptr<plat::HttpClient> session;
    Environment environment;

    QHash<QString, QList<SubtitleCue>> baseCueCache;
    QStringList baseCueOrder;
    QHash<QString, DiscoveryCacheEntry> discoveryCache;
    QStringList discoveryOrder;

    plat::Scheduler& scheduler() const
    {
        return environment.scheduler ? *environment.scheduler : plat::Scheduler::system();
    }

    void rememberBaseCues(const QString& key, const QList<SubtitleCue>& cues);
    std::optional<QList<SubtitleCandidate>> cachedDiscovery(const QString& key);
    void rememberDiscovery(const QString& key, const QList<SubtitleCandidate>& candidates);
};

namespace SubtitleResolverSteps {

using StatePtr = std::shared_ptr<SubtitleResolver::State>;

// One GET of a subtitle address (http or https); the body of a 200 answer of at most 2 MiB.
// Addresses on the anime subtitle site get its Referer and three tries.
QCoro::Task<std::optional<QByteArray>> fetchSubtitleData(StatePtr state, QString url, QByteArray accept,
                                                         plat::CancelToken token);
// A direct subtitle file (Tesk list entry or a stream's own file) as WebVTT text.
QCoro::Task<std::optional<QString>> fetchTeskBaseVtt(StatePtr state, TeskSubtitleEntry entry, plat::CancelToken token);
QCoro::Task<QList<SubtitleCandidate>> discoverTeskCandidates(StatePtr state, StreamRequest request, QString lang,
                                                             plat::CancelToken token);
std::optional<QString> teskSubtitleEndpoint(const SubtitleResolver::State& state, const StreamRequest& request);

} // namespace SubtitleResolverSteps

} // namespace vezl
