// The live window (edge poll, resume clamp, seek to the edge), live scrub thumbnails from the
// segments a live native session has cached, and the facade's frame extractors.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"

#include "engine/FrameExtractor/ExtractorYieldState.h"
#include "engine/FrameExtractor/FrameExtractor.h"
#include "engine/IO/DataIOReader.h"
#include "engine/Native/SystemPlayerHost.h"
#include "engine/Support/NumberText.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"
#include "platform/Dispatch/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace brisen {

namespace {

// At most this many per-segment extractors stay cached for live scrubbing. Adding one more shuts
// down the least recently used.
constexpr std::size_t kMaxLiveThumbnailExtractors = 2;

plat::Clock::Duration clockDuration(BrisenEngine::Seconds seconds)
{
    return std::chrono::duration_cast<plat::Clock::Duration>(seconds);
}

} // namespace

// A missing window and a finite, non-negative window pass through unchanged. NaN, an infinity or a
// negative value is logged and becomes nullopt, which means live without DVR; for example, -5
// gives nullopt.
std::optional<double> BrisenEngine::usableDvrWindow(std::optional<double> requested)
{
    if (!requested || (std::isfinite(*requested) && *requested >= 0)) return requested;
    EngineLog::emit("[BrisenEngine] DVR window " + numberText("%.1f", *requested) + " is not usable: live without DVR",
                    EngineLog::Category::session);
    return std::nullopt;
}

// ---- frame extractors -------------------------------------------------------------------------

std::function<bool()> BrisenEngine::sessionYieldSignal()
{
    // The lambda shares the yield state object, so every extractor made here polls the same
    // `shouldYield`.
    return [state = extractorYieldState()] { return state->shouldYield(); };
}

// A custom source gets a separate reader from its own source. If none can be made, there is no
// extractor. A URL source reuses the loaded URL and its headers; with nothing loaded the result is
// nullptr.
std::shared_ptr<FrameExtractor> BrisenEngine::makeFrameExtractor()
{
    if (m_isCustomSource) {
        // Never through the playing reader itself.
        auto reader = m_customReader ? m_customReader->makeIndependentReader() : nullptr;
        if (!reader) return nullptr;
        auto context = std::make_unique<FrameDecodeContext>(std::move(reader), m_customFormatHint);
        // With a timeline start set, stills are asked for at the same positions the playing source
        // reports.
        if (m_timelineStart) context->setTimelineStart(*m_timelineStart);
        FrameExtractorEnvironment environment;
        environment.scheduler = m_scheduler;
        return FrameExtractor::make(std::move(context), sessionYieldSignal(), environment);
    }
    if (!m_loadedURL) return nullptr;
    return makeFrameExtractor(*m_loadedURL, m_loadedOptions.httpHeaders);
}

// The timeline start is applied only when `url` is the loaded one. Any other URL is addressed by
// its own timestamps.
std::shared_ptr<FrameExtractor> BrisenEngine::makeFrameExtractor(const std::string& url, const HeaderMap& httpHeaders)
{
    auto context = std::make_unique<FrameDecodeContext>(url, httpHeaders, m_env.networkSettings);
    // Stills of the playing source are asked for at its positions.
    if (m_timelineStart && m_loadedURL && url == *m_loadedURL) context->setTimelineStart(*m_timelineStart);
    FrameExtractorEnvironment environment;
    environment.scheduler = m_scheduler;
    return FrameExtractor::make(std::move(context), sessionYieldSignal(), environment);
}

// ---- the live window --------------------------------------------------------------------------

void BrisenEngine::startLiveWindowTimer(SystemPlayerHost& host)
{
    // Cancelled before the live check, so a non-live load also ends a timer left from the previous
    // session.
    m_liveWindowTimerTask.cancel();
    if (!m_isLive.value()) return;
    const QPointer<BrisenEngine> self(this);
    // Kept so each pass can tell whether the engine has swapped in another host since the timer
    // started.
    SystemPlayerHost* const polled = &host;
    const auto poll = clockDuration(m_env.timings.liveWindowPoll);
    m_liveWindowTimerTask = plat::spawn([self, polled, poll](plat::CancelToken token) -> QCoro::Task<> {
        while (self && !token.isCancelled()) {
            // A sleep cut short still lets this pass run once; the loop then ends.
            co_await plat::sleep(poll, token, self ? self->scheduler() : plat::Scheduler::system());
            // Ends the timer when the engine is gone or the polled host is no longer the engine's.
            if (!self || self->m_nativeHost.get() != polled) co_return;
            if (self->m_isLive.value())
                self->publishLiveWindow(polled->seekableEnd() + self->m_playlistShiftSeconds.value());
        }
    });
}

// Here `behind` is the edge minus the playhead, floored at 0. Without DVR the player snaps to the
// edge once `behind` passes `liveOnlyResumeSnapBehind`. With DVR it seeks to the window's start
// plus the margin once `behind` exceeds the window length minus the margin. Example: window 60,
// margin 5, edge 1000, playhead 930. Then `behind` is 70, which is more than 55, so it seeks to
// 945.
void BrisenEngine::clampLiveResumeIfBehindWindow()
{
    if (!m_isLive.value() || !m_liveWindow) return;
    const LiveWindow window = *m_liveWindow;
    const double behind = std::max(window.edgeTime - window.playhead, 0.0);
    const QPointer<BrisenEngine> self(this);
    if (!window.windowSeconds) {
        if (behind <= m_env.timings.liveOnlyResumeSnapBehind) return;
        EngineLog::emit("[BrisenEngine] live resume clamp: behind=" + numberText("%.1f", behind) +
                            "s window=live-only -> edge snap",
                        EngineLog::Category::session);
        // The seek runs detached. The guard skips it if the engine is destroyed first.
        plat::spawn([self]() -> QCoro::Task<> {
            if (self) co_await self->seekToLiveEdge();
        });
        return;
    }
    const double length = *window.windowSeconds;
    if (behind <= length - m_env.timings.liveResumeMargin) return;
    const double target = std::max(window.edgeTime - length, 0.0) + m_env.timings.liveResumeMargin;
    EngineLog::emit("[BrisenEngine] live resume clamp: behind=" + numberText("%.1f", behind) +
                        "s window=" + numberText("%.0f", length) + " -> seek " + numberText("%.1f", target),
                    EngineLog::Category::session);
    plat::spawn([self, target]() -> QCoro::Task<> {
        if (self) co_await self->seek(target);
    });
}

// With DVR, the edge is already in session time and goes through the normal seek. Without DVR, the
// native host seeks to its own seekable end.
QCoro::Task<void> BrisenEngine::seekToLiveEdge()
{
    if (!m_isLive.value() || !m_liveWindow) co_return;
    if (m_liveWindow->windowSeconds) {
        co_await seek(m_liveWindow->edgeTime);
        co_return;
    }
    // Without DVR seek() ignores the session, so the player itself is moved to its edge.
    if (!m_nativeHost) co_return;
    // A negative seekable end is clamped to 0.
    const double target = std::max(m_nativeHost->seekableEnd(), 0.0);
    log("live-only edge snap: clockTarget=" + numberText("%.1f", target));
    const QPointer<BrisenEngine> self(this);
    co_await m_nativeHost->seek(target, std::nullopt);
    // The engine may be destroyed while the player seeks, so nothing is touched after that.
    if (!self) co_return;
    // The clock is set directly, as session time = playlist shift + player target. It does not
    // wait for the next time update.
    m_nativeClockSeconds = target;
    m_clock.currentTime = m_playlistShiftSeconds.value() + target;
    m_clock.sourceTime = m_clock.currentTime.value();
}

// ---- live scrub thumbnails --------------------------------------------------------------------

double BrisenEngine::liveShiftFor(double sessionSeconds) const
{
    // Walks the seams from newest to oldest. It takes the first seam whose shift, removed from the
    // session time, gives a player time at or past its activation. With none, it uses the current
    // shift. Example: seams (-inf, 10) and (100, 12), session 115: 115 − 12 = 103 ≥ 100, so 12.
    for (auto it = m_liveShiftSeams.rbegin(); it != m_liveShiftSeams.rend(); ++it)
        if (sessionSeconds - it->shift >= it->activateAt) return it->shift;
    return m_playlistShiftSeconds.value();
}

QCoro::Task<QImage> BrisenEngine::liveScrubThumbnail(double sessionSeconds, int maxWidth)
{
    if (!m_isLive.value() || !nativeSession()) co_return QImage();
    const double playerTime = sessionSeconds - liveShiftFor(sessionSeconds);
    // Captured before the off-thread read. If a newer load has started by the time it returns, the
    // result is an empty image.
    const std::uint64_t generation = m_loadGeneration;
    const QPointer<BrisenEngine> self(this);
    // The segment files are read off the main thread. (The job is a named object: a temporary
    // callable inside a co_await expression is destroyed twice by this compiler.)
    const std::weak_ptr<HLSRemuxSession> session = nativeSession();
    // Holds the session weakly, so a queued read does not keep a stopped session alive. A session
    // already released yields nullopt.
    const auto readSegment = [session, playerTime]() -> std::optional<HLSRemuxSession::ScrubSource> {
        const auto alive = session.lock();
        return alive ? alive->liveScrubThumbnailSource(playerTime) : std::nullopt;
    };
    auto source = co_await m_openPool->run(readSegment);
    if (!self || !source || self->m_loadGeneration != generation) co_return QImage();
    const std::shared_ptr<FrameExtractor> extractor =
        self->liveThumbnailExtractor(source->segmentIndex, std::move(source->data));
    // The local `shared_ptr` keeps this extractor alive for the whole await, even if a later call
    // evicts it from the cache.
    co_return co_await extractor->thumbnail(playerTime, maxWidth);
}

// A least-recently-used cache keyed by segment index. The front is the oldest entry and the back
// the newest.
std::shared_ptr<FrameExtractor> BrisenEngine::liveThumbnailExtractor(std::int64_t segmentIndex, std::string bytes)
{
    auto& list = m_liveThumbnailExtractors;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [segmentIndex](const auto& entry) { return entry.segmentIndex == segmentIndex; });
    if (found != list.end()) {
        // Copied out before `erase`, which invalidates `found`.
        LiveThumbnailExtractor entry = *found;
        list.erase(found);
        list.push_back(entry); // now the most recently used
        return entry.extractor;
    }
    // The segment's bytes are copied into the reader's own buffer.
    auto reader = std::make_shared<DataIOReader>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    auto context = std::make_unique<FrameDecodeContext>(std::move(reader), std::string("mp4"));
    // The segment is asked for at player times: its own timestamps.
    context->setTimelineStart(0);
    FrameExtractorEnvironment environment;
    environment.scheduler = m_scheduler;
    // No yield signal is passed, unlike the facade's own extractors.
    auto extractor = FrameExtractor::make(std::move(context), nullptr, environment);
    list.push_back({segmentIndex, extractor});
    // Evicts from the front. With the cap of 2, caching a third segment shuts down the oldest.
    while (list.size() > kMaxLiveThumbnailExtractors) {
        shutDownDetached(list.front().extractor);
        list.erase(list.begin());
    }
    return extractor;
}

void BrisenEngine::shutDownDetached(std::shared_ptr<FrameExtractor> extractor)
{
    // The extractor moves into the task, which owns it until its shutdown completes.
    plat::spawn([extractor = std::move(extractor)]() -> QCoro::Task<> { co_await extractor->shutdown(); });
}

void BrisenEngine::stopLiveWindow()
{
    m_liveWindowTimerTask.cancel();
    m_liveWindowTimerTask = {};
    // Every cached extractor is shut down detached before the list is emptied.
    for (auto& entry : m_liveThumbnailExtractors) shutDownDetached(entry.extractor);
    m_liveThumbnailExtractors.clear();
}

// Lists the cached segment indices from oldest to most recently used.
std::vector<std::int64_t> BrisenEngine::liveThumbnailSegmentsForTesting() const
{
    std::vector<std::int64_t> out;
    for (const auto& entry : m_liveThumbnailExtractors) out.push_back(entry.segmentIndex);
    return out;
}

} // namespace brisen
