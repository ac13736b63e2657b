/*
 * Wraps a GStreamer player backend that has no audio output, passing every command down and every
 * event up unchanged, and counts seeks into a SeekCount it shares with the test. The wrapper sits
 * between the two sides: it listens to the inner backend's events and forwards each callback to
 * whatever listener the engine sets. A seek raises the in-flight count, and a seek-done or
 * seek-failed event drops it to zero. Load and unload also zero it.
 */
#pragma once
// A GStreamer player backend that plays as the program's does and counts the seeks it is sent:
// how many were in the pipeline at once (sent and not yet settled), and where the last went.
#include "platform/Media/GstPlayerBackend.h"
#include "platform/Media/SystemPlayerBackend.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace vezl::test {

// The backend writes these counts and the test reads them through the shared pointer. The sent
// count and the targets only grow, while inFlight returns to 0 on each settle, load and unload.
struct SeekCount {
    int sent = 0;
    int inFlight = 0;
    int mostInFlight = 0;
    std::vector<double> targets;
};

// Events is inherited privately, so only the inner backend, which is handed this object through
// setEvents, calls the callbacks.
class SeekCountingBackend final : public plat::SystemPlayerBackend, private plat::SystemPlayerBackend::Events {
public:
    explicit SeekCountingBackend(std::shared_ptr<SeekCount> count)
        : m_inner(std::make_unique<plat::GstPlayerBackend>(plat::GstPlayerBackend::AudioSinkChoice::null))
        , m_count(std::move(count))
    {
        m_inner->setEvents(this);
    }
    // Unhooks this wrapper from the inner backend, so that the inner backend, destroyed after this
    // body runs, calls no event on this object.
    ~SeekCountingBackend() override { m_inner->setEvents(nullptr); }

    void setEvents(plat::SystemPlayerBackend::Events* events) override { m_events = events; }
    void setVideoSurface(plat::VideoSurface* surface) override { m_inner->setVideoSurface(surface); }
    void load(const LoadRequest& request) override
    {
        // Zeroing here keeps seeks left unsettled on the previous media out of the new media's
        // count.
        m_count->inFlight = 0;
        m_inner->load(request);
    }
    void unload() override
    {
        m_count->inFlight = 0;
        m_inner->unload();
    }
    void setPlaying(bool playing) override { m_inner->setPlaying(playing); }
    void seek(double seconds, plat::SeekTolerance tolerance, double rate) override
    {
        ++m_count->sent;
        // Example: two seeks sent before any settle make inFlight 2 and mostInFlight at least 2.
        // The settle then returns inFlight to 0, but mostInFlight keeps the peak.
        m_count->mostInFlight = std::max(m_count->mostInFlight, ++m_count->inFlight);
        m_count->targets.push_back(seconds);
        m_inner->seek(seconds, tolerance, rate);
    }
    void setRate(double rate) override { m_inner->setRate(rate); }
    void holdPrerollFrame(bool hold) override { m_inner->holdPrerollFrame(hold); }
    void setVolume(double linear) override { m_inner->setVolume(linear); }
    void setMuted(bool muted) override { m_inner->setMuted(muted); }
    std::optional<double> position() const override { return m_inner->position(); }
    std::optional<double> duration() const override { return m_inner->duration(); }
    std::vector<plat::TimeRange> seekableRanges() const override { return m_inner->seekableRanges(); }
    std::vector<plat::TimeRange> loadedRanges() const override { return m_inner->loadedRanges(); }
    void selectStreams(const std::vector<std::string>& ids) override { m_inner->selectStreams(ids); }

private:
    // A settle reports the newest seek; those it overtook never report, and are settled with it.
    void settled() { m_count->inFlight = 0; }
    void backendPrerolled() override
    {
        if (m_events) m_events->backendPrerolled();
    }
    // Every forward checks for null, because events can arrive before the engine sets a listener
    // or after it clears it.
    void backendSeekDone() override
    {
        settled();
        if (m_events) m_events->backendSeekDone();
    }
    void backendSeekFailed() override
    {
        settled();
        if (m_events) m_events->backendSeekFailed();
    }
    void backendBuffering(int percent) override
    {
        if (m_events) m_events->backendBuffering(percent);
    }
    void backendDurationChanged() override
    {
        if (m_events) m_events->backendDurationChanged();
    }
    void backendEndOfStream() override
    {
        if (m_events) m_events->backendEndOfStream();
    }
    void backendError(const plat::PlayerError& error) override
    {
        if (m_events) m_events->backendError(error);
    }
    void backendWarning(const plat::ErrorLogEvent& entry) override
    {
        if (m_events) m_events->backendWarning(entry);
    }
    void backendDownloaded(const plat::AccessLogEvent& entry) override
    {
        if (m_events) m_events->backendDownloaded(entry);
    }
    void backendStreamsChanged(const std::vector<plat::MediaStreamInfo>& streams) override
    {
        if (m_events) m_events->backendStreamsChanged(streams);
    }
    void backendFirstVideoFrame() override
    {
        if (m_events) m_events->backendFirstVideoFrame();
    }
    void backendVideoDecoder(const std::string& element, bool hardware) override
    {
        if (m_events) m_events->backendVideoDecoder(element, hardware);
    }
    void backendTextCue(const std::string& text, double start, double duration) override
    {
        if (m_events) m_events->backendTextCue(text, start, duration);
    }

    // Owned here and built with the null audio sink choice, so tests play without audio output.
    std::unique_ptr<plat::GstPlayerBackend> m_inner;
    std::shared_ptr<SeekCount> m_count;
    plat::SystemPlayerBackend::Events* m_events = nullptr;
};

} // namespace vezl::test
