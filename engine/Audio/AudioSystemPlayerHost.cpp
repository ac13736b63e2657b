// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Audio/AudioSystemPlayerHost.h"
#include "engine/Support/NumberText.h"
#include "platform/Log/UrlRedaction.h"

#include <qcoro/qcorofuture.h>

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <cmath>

namespace brisen {

namespace {

std::string secondsText(double seconds) { return numberText("%.2fs", seconds); }

std::string startPosText(const std::optional<double>& start) { return start ? secondsText(*start) : "nil"; }

// Seeks `player` exactly and resolves with whether the seek finished.
QFuture<bool> exactSeek(plat::SystemPlayer& player, double seconds)
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto future = promise->future();
    player.seek(seconds, plat::SeekTolerance::exact, [promise](bool finished) {
        promise->addResult(finished);
        promise->finish();
    });
    return future;
}

} // namespace

AudioSystemPlayerHost::AudioSystemPlayerHost()
    : AudioSystemPlayerHost(std::make_unique<plat::SystemPlayer>())
{
}

AudioSystemPlayerHost::AudioSystemPlayerHost(std::unique_ptr<plat::SystemPlayer> player)
    : m_player(std::move(player))
    , m_context(std::make_unique<QObject>())
{
}

AudioSystemPlayerHost::~AudioSystemPlayerHost()
{
    *m_alive = false;
    teardownObservers();
    m_context.reset();
}

QCoro::Task<void> AudioSystemPlayerHost::load(std::string url, std::optional<double> startPosition,
                                              std::map<std::string, std::string> httpHeaders)
{
    teardownObservers();

    plat::HttpHeaderFields fields(httpHeaders.begin(), httpHeaders.end());
    auto item = std::make_shared<plat::PlayerItem>(url, std::move(fields));
    m_playerItem = item;

    failureMessage = std::nullopt;
    didReachEnd = false;
    isReady = false;
    currentTime = 0.0;
    duration = 0.0;

    if (startPosition && *startPosition > 0) {
        m_pendingSeek = *startPosition;
        currentTime = *startPosition;
    } else {
        m_pendingSeek.reset();
    }

    // The URL is shortened: stream links carry tokens and credentials.
    EngineLog::emit("[AudioSystemPlayerHost] load url=" + plat::redactUrl(url) +
                        " startPos=" + startPosText(startPosition) +
                        " headers=" + (httpHeaders.empty() ? std::string("none") : std::to_string(httpHeaders.size())),
                    EngineLog::Category::swPlayback);

    QObject* ctx = m_context.get();
    auto* raw = item.get();
    m_connections.push_back(QObject::connect(raw, &plat::PlayerItem::statusChanged, ctx, [this, raw] {
        if (m_playerItem.get() == raw) handleStatus(m_playerItem);
    }));
    // A stream whose length is known only after it became ready (a live recording that ends,
    // a file served without its length) tells it later; the ready steps publish the first one.
    m_connections.push_back(QObject::connect(raw, &plat::PlayerItem::durationChanged, ctx, [this, raw] {
        if (m_playerItem.get() == raw && isReady.value()) publishLearnedDuration(raw->duration());
    }));
    m_connections.push_back(
        QObject::connect(m_player.get(), &plat::SystemPlayer::rateChanged, ctx, [this] { rate = m_player->rate(); }));
    m_connections.push_back(QObject::connect(m_player.get(), &plat::SystemPlayer::timeControlStatusChanged, ctx,
                                             [this] { timeControlStatus = m_player->timeControlStatus(); }));
    m_timeObserver = m_player->addPeriodicTimeObserver(0.25, [this](double t) {
        // Until the item is ready and the seek to the start position is made, the player's time
        // (0 while the item opens) is not the playback's.
        if (m_pendingSeek) return;
        if (std::isfinite(t) && t >= 0) currentTime = t;
    });
    m_connections.push_back(
        QObject::connect(raw, &plat::PlayerItem::didPlayToEndTime, ctx, [this] { didReachEnd = true; }));
    m_connections.push_back(
        QObject::connect(raw, &plat::PlayerItem::failedToPlayToEndTime, ctx, [this](const plat::PlayerError& error) {
            failureMessage =
                error.description.empty() ? std::string("Playback failed to reach end") : error.description;
        }));

    m_player->replaceCurrentItem(item);
    co_return;
}

void AudioSystemPlayerHost::handleStatus(const std::shared_ptr<plat::PlayerItem>& item)
{
    switch (item->status()) {
    case plat::PlayerItemStatus::failed: {
        const auto& error = item->error();
        failureMessage = error && !error->description.empty()
            ? error->description
            : std::string("system player item failed (no description)");
        break;
    }
    case plat::PlayerItemStatus::readyToPlay:
        runReadySteps(item); // runs on by itself; its seek completes on a later turn
        break;
    case plat::PlayerItemStatus::unknown: break;
    }
}

QCoro::Task<void> AudioSystemPlayerHost::runReadySteps(std::shared_ptr<plat::PlayerItem> item)
{
    if (!m_playerItem) co_return;
    const double d = item->duration();
    duration = (std::isfinite(d) && d > 0) ? d : 0.0;
    isReady = true;
    if (!m_pendingSeek) co_return;
    const double target = *m_pendingSeek;
    m_pendingSeek.reset();
    // Whether it finished is not examined; nothing of the host is touched after it.
    co_await exactSeek(*m_player, target);
}

void AudioSystemPlayerHost::publishLearnedDuration(double seconds)
{
    // An unknown length never replaces one already learned.
    if (std::isfinite(seconds) && seconds > 0) duration = seconds;
}

void AudioSystemPlayerHost::play()
{
    m_player->play();
    if (m_lastRate != 1.0f) m_player->setRate(m_lastRate);
    rate = m_lastRate;
}

void AudioSystemPlayerHost::pause()
{
    m_player->pause();
    rate = 0.0f;
}

void AudioSystemPlayerHost::setRate(float r)
{
    m_lastRate = r;
    if (m_player->timeControlStatus() != plat::TimeControlStatus::paused) m_player->setRate(r);
    rate = r;
}

float AudioSystemPlayerHost::volume() const { return m_player->volume(); }

void AudioSystemPlayerHost::setVolume(float v) { m_player->setVolume(v); }

QCoro::Task<void> AudioSystemPlayerHost::seek(double seconds)
{
    auto alive = m_alive;
    const std::string target = secondsText(seconds);
    EngineLog::emit("[AudioSystemPlayerHost] seek to " + target, EngineLog::Category::swPlayback);
    const bool finished = co_await exactSeek(*m_player, seconds);
    if (!*alive) co_return;
    // A seek overtaken by a newer one is normal while a key is held; the line tells the two
    // apart when a seek did not land where it was asked to.
    EngineLog::emit("[AudioSystemPlayerHost] seek to " + target +
                        (finished ? " landed at " + secondsText(m_player->currentTime()) : std::string(" superseded")),
                    EngineLog::Category::swPlayback);
    currentTime = seconds;
}

void AudioSystemPlayerHost::teardownObservers()
{
    m_timeObserver.reset();
    for (auto& c : m_connections) QObject::disconnect(c);
    m_connections.clear();
}

void AudioSystemPlayerHost::stop()
{
    teardownObservers();
    m_player->pause();
    m_player->replaceCurrentItem(nullptr);
    isReady = false;
    m_playerItem.reset();
    didReachEnd = false;
    failureMessage = std::nullopt;
}

} // namespace brisen
