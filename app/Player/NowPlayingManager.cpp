/*
 * Publishes one activation at a time. activate() clears the previous one, stores the base Info and
 * the commands, and may start an artwork download. update() merges position, rate and duration
 * into that base and republishes only on a noticeable change. deactivate() resets the centre to
 * "nothing playing". After activation every setInfo goes through currentInfo(), the one place that
 * joins the base, the artwork file and the last published numbers. The download runs as a spawned
 * coroutine in m_artworkTask, cancelled by deactivate and the destructor.
 */
#include "app/Player/NowPlayingManager.h"

#include "app/Player/PlayerLog.h"
#include "platform/Dispatch/Spawn.h"
#include "platform/UI/ImageLoader.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTemporaryFile>

#include <chrono>
#include <cmath>

namespace vezl {

namespace {

// Gap between reported and predicted position above which an update counts as a jump.
constexpr double kJumpSeconds = 3.0;
// Longest gap between publications while playback is steady.
constexpr double kSteadyRepublishSeconds = 5.0;

// The loader rides along with the load, so a manager that goes meanwhile leaves it whole.
QCoro::Task<std::optional<QImage>> loadThrough(std::shared_ptr<plat::ImageLoader> loader, QUrl url,
                                               plat::CancelToken token)
{
    plat::ImageLoader::Request request;
    request.url = std::move(url);
    request.size = QSize(NowPlayingManager::kArtworkSide, NowPlayingManager::kArtworkSide);
    request.scaling = plat::ImageLoader::Scaling::fit;
    const auto result = co_await loader->load(request, token);
    if (result.failure != plat::ImageLoader::Failure::none) co_return std::nullopt;
    co_return result.image;
}

QString runtimeFolder()
{
    // Read directly: asking QStandardPaths warns on every call where the variable is unset.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset variable or a missing folder falls back to the system temporary folder.
    return runtime.isEmpty() || !QDir(runtime).exists() ? QDir::tempPath() : runtime;
}

} // namespace

NowPlayingManager::NowPlayingManager(NowPlayingCenter& center, const plat::Clock& clock, ArtworkFetcher fetcher,
                                     QObject* parent)
    : QObject(parent)
    , m_center(center)
    , m_clock(clock)
    , m_fetcher(std::move(fetcher))
{
    if (m_fetcher) return;
    // The default fetcher creates its loader on the first download and keeps it in the lambda's
    // capture, so later downloads reuse it.
    m_fetcher = [loader = std::shared_ptr<plat::ImageLoader>()](QUrl url, plat::CancelToken token) mutable {
        if (!loader) loader = std::make_shared<plat::ImageLoader>();
        return loadThrough(loader, std::move(url), std::move(token));
    };
}

NowPlayingManager::~NowPlayingManager()
{
    m_artworkTask.cancel();
    removeArtworkFile();
}

void NowPlayingManager::activate(const QString& title, const std::optional<QString>& subtitle,
                                 const std::optional<QString>& artworkUrl, bool isLive,
                                 std::function<void()> onPlayPause, std::function<void()> onSkipForward,
                                 std::function<void()> onSkipBackward, std::function<void(double)> onSeekTo)
{
    // Clears any earlier activation first, so its commands, artwork file and running download
    // never mix with the new title.
    deactivate();
    NowPlayingCenter::Info base;
    base.title = title;
    base.subtitle = subtitle;
    base.isLive = isLive;
    m_base = base;
    m_center.setInfo(base);
    m_center.setState(NowPlayingCenter::State::playing);
    NowPlayingCenter::Commands commands;
    // All three play commands get the same toggle; the centre's state checks keep Play and Pause
    // from acting in the wrong state.
    commands.play = onPlayPause;
    commands.pause = onPlayPause;
    commands.togglePlayPause = onPlayPause;
    // Live media gets no skip or seek handlers, so the centre's canSeek stays false.
    if (!isLive) {
        commands.skipForward = std::move(onSkipForward);
        commands.skipBackward = std::move(onSkipBackward);
        commands.changePosition = std::move(onSeekTo);
    }
    m_center.setCommands(std::move(commands));
    if (!artworkUrl) return;
    const QUrl url(*artworkUrl);
    const QString scheme = url.scheme().toLower();
    // Only http and https addresses are fetched; any other scheme or a malformed URL leaves the
    // activation without artwork.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https")) return;
    QPointer<NowPlayingManager> self(this);
    // The task checks the guarded pointer before touching the manager, which may be gone by the
    // time the task runs.
    m_artworkTask = plat::spawn([self, url](plat::CancelToken token) -> QCoro::Task<> {
        if (!self) co_return;
        co_await self->loadArtwork(url, token);
    });
}

QCoro::Task<> NowPlayingManager::loadArtwork(QUrl url, plat::CancelToken token)
{
    QPointer<NowPlayingManager> self(this);
    const auto loaded = co_await m_fetcher(url, token);
    // A cancelled token means deactivate or a new activate came during the download; the image is
    // then never written.
    if (!self || token.isCancelled() || !loaded || loaded->isNull()) co_return;
    const QImage image = *loaded;
    QTemporaryFile file(runtimeFolder() + QStringLiteral("/vezl-artwork-XXXXXX.png"));
    // The file must outlive this QTemporaryFile, since it is published by path and deleted later
    // by removeArtworkFile.
    file.setAutoRemove(false);
    if (!file.open() || !image.save(&file, "PNG")) {
        qCInfo(lcPlayer) << "now playing: the artwork could not be written";
        // A file that failed to open or save is deleted, so no stray file stays in the folder.
        file.remove();
        co_return;
    }
    file.close();
    self->applyArtwork(file.fileName());
}

void NowPlayingManager::applyArtwork(const QString& file)
{
    // The previous artwork file is deleted before the new path takes its place.
    removeArtworkFile();
    m_artworkFile = file;
    // With no activation the path is kept but nothing is published.
    if (!m_base) return;
    m_center.setInfo(currentInfo());
}

NowPlayingCenter::Info NowPlayingManager::currentInfo() const
{
    NowPlayingCenter::Info info = *m_base;
    if (m_artworkFile) info.artworkUrl = QUrl::fromLocalFile(*m_artworkFile).toString();
    // Before the first update the Info keeps the base's zero elapsed time and rate.
    if (m_published) {
        info.elapsedSec = m_lastPosition;
        if (m_lastDuration > 0) info.durationSec = m_lastDuration;
        info.rate = m_lastRate;
    }
    return info;
}

void NowPlayingManager::update(double positionSec, double durationSec, float rate)
{
    if (!m_base) return;
    const auto now = m_clock.now();
    const double elapsed = m_lastPushedAt ? std::chrono::duration<double>(now - *m_lastPushedAt).count()
                                          : std::numeric_limits<double>::infinity();
    // Predicts from the last publication. With none yet, elapsed is infinite, the prediction is
    // not finite and the first update always counts as a jump. Example: 100 s at rate 1, then a
    // report 2 s later predicts 102 s; a reported 106 s is 4 s off, above 3, so it publishes.
    const double predicted = m_lastPosition + elapsed * double(m_lastRate);
    const bool jumped = std::fabs(positionSec - predicted) > kJumpSeconds;
    if (rate == m_lastRate && durationSec == m_lastDuration && !jumped && elapsed <= kSteadyRepublishSeconds) return;
    // Seeked is sent only for a jump at an unchanged rate in an activation already published; a
    // rate change, which also moves the prediction, is not reported as a seek.
    const bool seeked = m_published && rate == m_lastRate && jumped;
    m_lastPushedAt = now;
    m_lastPosition = positionSec;
    m_lastRate = rate;
    m_lastDuration = durationSec;
    m_published = true;
    m_center.setInfo(currentInfo());
    // A rate of 0 or below is published as paused.
    m_center.setState(rate > 0 ? NowPlayingCenter::State::playing : NowPlayingCenter::State::paused);
    if (seeked) m_center.positionJumped(positionSec);
}

void NowPlayingManager::deactivate()
{
    m_artworkTask.cancel();
    m_artworkTask = {};
    removeArtworkFile();
    m_center.setCommands(std::nullopt);
    m_base.reset();
    m_lastPushedAt.reset();
    // These sentinels, with the cleared timestamp, make the next update's comparisons fail, so it
    // publishes at once.
    m_lastRate = -1.0f;
    m_lastDuration = -1.0;
    m_published = false;
    m_center.setInfo(std::nullopt);
    m_center.setState(NowPlayingCenter::State::stopped);
}

void NowPlayingManager::removeArtworkFile()
{
    if (!m_artworkFile) return;
    QFile::remove(*m_artworkFile);
    m_artworkFile.reset();
}

} // namespace vezl
