#pragma once
// NowPlayingManager: publishes what one player model plays to a NowPlayingCenter and routes
// the centre's commands back to it. activate() publishes the title and takes over the
// commands; update() publishes position, duration and rate, throttled to about one publication
// every 5 s of steady playback (a jump of more than 3 s, a new rate or a new duration publishes
// at once); deactivate() withdraws everything. The artwork is downloaded (at most 20 MiB),
// checked to decode, written as a PNG into the runtime folder and published as a file URL; the
// file is removed on deactivate. The stream address is never published.
//
// Main thread only. The artwork download holds the manager weakly; a download that ends after
// deactivate() is dropped.
#include "app/Player/NowPlayingCenter.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/TaskHandle.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <QImage>

#include <optional>

namespace plat {
class CancelToken;
}

namespace vezl {

class NowPlayingManager : public QObject {
    Q_OBJECT
public:
    // Loads and decodes a picture; nothing (or a null image) on failure.
    using ArtworkFetcher = std::function<QCoro::Task<std::optional<QImage>>(QUrl url, plat::CancelToken token)>;
    // The artwork's largest side, in pixels.
    static constexpr int kArtworkSide = 600;
    static constexpr double kSkipSeconds = 10;

    // `center` must outlive the manager. A null fetcher loads through the application's image
    // loader (http and https only, its size cap and disk cache, decoded off the main thread).
    NowPlayingManager(NowPlayingCenter& center, const plat::Clock& clock, ArtworkFetcher fetcher = {},
                      QObject* parent = nullptr);
    ~NowPlayingManager() override;

    void activate(const QString& title, const std::optional<QString>& subtitle,
                  const std::optional<QString>& artworkUrl, bool isLive, std::function<void()> onPlayPause,
                  std::function<void()> onSkipForward, std::function<void()> onSkipBackward,
                  std::function<void(double)> onSeekTo);
    void update(double positionSec, double durationSec, float rate);
    void deactivate();

    bool isActive() const { return m_base.has_value(); }
    // The artwork file published, while there is one.
    const std::optional<QString>& artworkFile() const { return m_artworkFile; }

private:
    QCoro::Task<> loadArtwork(QUrl url, plat::CancelToken token);
    void applyArtwork(const QString& file);
    void removeArtworkFile();
    NowPlayingCenter::Info currentInfo() const;

    NowPlayingCenter& m_center;
    const plat::Clock& m_clock;
    ArtworkFetcher m_fetcher;
    std::optional<NowPlayingCenter::Info> m_base;
    std::optional<QString> m_artworkFile;
    plat::TaskHandle m_artworkTask;
    std::optional<plat::Clock::TimePoint> m_lastPushedAt; // none: the distant past
    double m_lastPosition = 0;
    float m_lastRate = -1.0f;
    double m_lastDuration = -1.0;
    bool m_published = false;
};

} // namespace vezl
