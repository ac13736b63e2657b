/*
 * Records each call the player makes in the public fields and passes each event a test injects
 * straight to the Events object, if one is set, on the calling thread. load and unload bump a
 * generation, and seek counts its calls, so a preroll or seek completion deferred by autoPreroll
 * or autoCompleteSeeks fires only if no later load, unload or seek came first.
 */
#include "platform/Media/FakePlayerBackend.h"

#include <QTimer>

namespace plat {

FakePlayerBackend::FakePlayerBackend() = default;
FakePlayerBackend::~FakePlayerBackend() = default;

void FakePlayerBackend::load(const LoadRequest& request)
{
    ++m_generation;
    loads.push_back(request);
    // A new load starts with no setPlaying() recorded.
    playing.reset();
    if (!autoPreroll) return;
    const int generation = m_generation;
    // Example: load (generation 1) then unload (generation 2) before the event loop turns, and the
    // lambda sees 1 != 2 and does not preroll.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation) prerolled();
    });
}

void FakePlayerBackend::unload()
{
    ++m_generation;
    ++unloads;
}

void FakePlayerBackend::seek(double seconds, SeekTolerance tolerance, double rate)
{
    seeks.push_back({seconds, tolerance, rate});
    if (seekMovesPosition) fakePosition = seconds;
    if (!autoCompleteSeeks) return;
    const auto count = seeks.size();
    // A second seek before the turn makes this timer see 1 != 2, so only the latest seek settles.
    QTimer::singleShot(0, this, [this, count] {
        if (count == seeks.size()) seekDone();
    });
}

void FakePlayerBackend::prerolled()
{
    if (m_events) m_events->backendPrerolled();
}

void FakePlayerBackend::seekDone()
{
    if (m_events) m_events->backendSeekDone();
}

void FakePlayerBackend::seekFailed()
{
    if (m_events) m_events->backendSeekFailed();
}

void FakePlayerBackend::buffering(int percent)
{
    if (m_events) m_events->backendBuffering(percent);
}

void FakePlayerBackend::durationChanged(std::optional<double> seconds)
{
    // Stored before the notice, so a handler that reads duration() gets the new value.
    fakeDuration = seconds;
    if (m_events) m_events->backendDurationChanged();
}

void FakePlayerBackend::endOfStream()
{
    if (m_events) m_events->backendEndOfStream();
}

void FakePlayerBackend::error(const PlayerError& e)
{
    if (m_events) m_events->backendError(e);
}

void FakePlayerBackend::warning(const ErrorLogEvent& entry)
{
    if (m_events) m_events->backendWarning(entry);
}

void FakePlayerBackend::downloaded(const AccessLogEvent& entry)
{
    if (m_events) m_events->backendDownloaded(entry);
}

void FakePlayerBackend::streamsChanged(const std::vector<MediaStreamInfo>& streams)
{
    if (m_events) m_events->backendStreamsChanged(streams);
}

void FakePlayerBackend::videoDecoder(const std::string& element, bool hardware)
{
    if (m_events) m_events->backendVideoDecoder(element, hardware);
}

void FakePlayerBackend::firstVideoFrame()
{
    if (m_events) m_events->backendFirstVideoFrame();
}

void FakePlayerBackend::externalPlaybackChanged(bool active)
{
    if (m_events) m_events->backendExternalPlaybackChanged(active);
}

void FakePlayerBackend::outputClockLeapt(double seconds)
{
    if (m_events) m_events->backendOutputClockLeapt(seconds);
}

void FakePlayerBackend::textCue(const std::string& text, double start, double duration)
{
    if (m_events) m_events->backendTextCue(text, start, duration);
}

} // namespace plat
