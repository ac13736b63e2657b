/*
 * Stands in for the own engine's facade. Each published value is a public member that tests
 * assign, and each getter override hands the adapter a reference to it. Transport and track calls
 * only add a text to calls and run whenCalled; a seek to a time records its target and runs
 * whenSought. load records its arguments, then suspends on a Pending of its own, which finish
 * resolves oldest first. A cancelled load throws a cancellation; a failed one publishes an error
 * phase and then throws the failure text.
 */
#pragma once
// The own engine as the adapter holds it (brisen::PlaybackFacade), with published values the
// test sets and calls it records. load() waits until the test finishes it with succeed(), fail()
// or supersede().
#include "engine/Facade/PlaybackFacade.h"
#include "engine/Support/NumberText.h"
#include "platform/Dispatch/AsyncEvent.h"
#include "platform/Dispatch/CancelToken.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vezl::test {

class FakeOwnEngine : public brisen::PlaybackFacade {
public:
    // Starts idle, so the adapter sees no load until the test sets a phase.
    plat::Published<brisen::PlaybackPhase> phase{brisen::PlaybackPhase::idle()};
    plat::Published<double> durationValue{0.0};
    brisen::PlaybackClock playbackClock;
    // These two are references into playbackClock, so assigning time or buffered publishes through
    // the clock that clock() returns; they must stay declared after playbackClock.
    plat::Published<double>& time = playbackClock.currentTime;
    plat::Published<double>& buffered = playbackClock.bufferedPosition;
    plat::Published<bool> seeking{false};
    plat::Published<std::optional<double>> target{std::nullopt};
    plat::Published<std::vector<brisen::TrackInfo>> audio{};
    plat::Published<std::optional<int>> activeAudio{std::nullopt};
    plat::Published<brisen::VideoFormat> format{brisen::VideoFormat::sdr};
    plat::Published<brisen::VideoFormat> sourceFormat{brisen::VideoFormat::sdr};
    plat::Published<std::optional<std::string>> videoDecoder{std::nullopt};
    plat::Published<std::optional<std::string>> audioDecoder{std::nullopt};
    plat::Published<brisen::PlaybackBackend> backend{brisen::PlaybackBackend::none};
    plat::Published<std::vector<brisen::TrackInfo>> subtitles{};
    plat::Published<std::optional<int>> activeSubtitle{std::nullopt};
    plat::Published<bool> loadingSubtitles{false};
    plat::Published<std::vector<brisen::SubtitleCue>> cues{};

    // A copy of each load's arguments, in call order, for tests to inspect.
    struct Load {
        std::string url;
        std::optional<double> start;
        brisen::LoadOptions options;
    };
    std::vector<Load> loads;
    std::vector<std::string> calls; // "play", "setRate 1.5", "stop", "select audio 2" ...
    // Targets of seek only; seekBy and seekToFraction are recorded in calls.
    std::vector<double> seeks;
    // What the engine does after a call or a seek, as a real one would publish it (a paused
    // phase after a toggle, the new time after a seek); nothing unless the test sets it.
    std::function<void(const std::string& call)> whenCalled;
    std::function<void(double seconds)> whenSought;

    // A Pending holds pending only until finish sets one of the other three outcomes.
    enum class Outcome { pending, success, failure, cancelled };
    void succeed() { finish(Outcome::success); }
    void fail(std::string what) { finish(Outcome::failure, std::move(what)); }
    void supersede() { finish(Outcome::cancelled); }

    const plat::Published<brisen::PlaybackPhase>& playbackPhase() const override { return phase; }
    const plat::Published<double>& duration() const override { return durationValue; }
    const brisen::PlaybackClock& clock() const override { return playbackClock; }
    const plat::Published<bool>& isSeeking() const override { return seeking; }
    const plat::Published<std::optional<double>>& seekTarget() const override { return target; }
    const plat::Published<std::vector<brisen::TrackInfo>>& audioTracks() const override { return audio; }
    const plat::Published<std::optional<int>>& activeAudioTrackIndex() const override { return activeAudio; }
    const plat::Published<brisen::VideoFormat>& videoFormat() const override { return format; }
    const plat::Published<brisen::VideoFormat>& sourceVideoFormat() const override { return sourceFormat; }
    const plat::Published<std::optional<std::string>>& activeVideoDecoder() const override { return videoDecoder; }
    const plat::Published<std::optional<std::string>>& activeAudioDecoder() const override { return audioDecoder; }
    const plat::Published<brisen::PlaybackBackend>& playbackBackend() const override { return backend; }
    const plat::Published<std::vector<brisen::TrackInfo>>& subtitleTracks() const override { return subtitles; }
    const plat::Published<std::optional<int>>& activeSubtitleTrackIndex() const override { return activeSubtitle; }
    const plat::Published<bool>& isLoadingSubtitles() const override { return loadingSubtitles; }
    const plat::Published<std::vector<brisen::SubtitleCue>>& subtitleCues() const override { return cues; }

    // Each load waits for its own outcome; the test finishes the oldest unfinished one.
    QCoro::Task<std::optional<brisen::SourceProbe>> load(std::string url, std::optional<double> start,
                                                         brisen::LoadOptions options, std::optional<int32_t>,
                                                         std::optional<int>) override
    {
        loads.push_back({url, start, options});
        // Shared ownership keeps the Pending alive after finish erases it from m_pending, while
        // the suspended load still reads its outcome.
        auto pending = std::make_shared<Pending>();
        m_pending.push_back(pending);
        co_await pending->done.wait();
        if (pending->outcome == Outcome::cancelled) throw plat::CancellationError();
        if (pending->outcome == Outcome::failure) {
            // The error phase is published before the throw, so the adapter sees both the phase
            // and the exception.
            phase = brisen::PlaybackPhase::error("Failed to load: " + pending->failure);
            throw std::runtime_error(pending->failure);
        }
        co_return std::nullopt;
    }
    void play() override { note("play"); }
    void togglePlayPause() override { note("toggle"); }
    void stop() override
    {
        note("stop");
        // Stop publishes idle, as the adapter would see from the engine.
        phase = brisen::PlaybackPhase::idle();
    }
    // to_string gives six decimals and the first three characters are kept, so 1.5 becomes
    // "1.500000" and then "1.5".
    void setRate(float rate) override { note("setRate " + std::to_string(rate).substr(0, 3)); }
    QCoro::Task<void> seek(double seconds) override
    {
        seeks.push_back(seconds);
        if (whenSought) whenSought(seconds);
        co_return;
    }
    // The engine resolves steps and shares itself; recorded as the calls they are.
    QCoro::Task<void> seekBy(double step) override
    {
        // %g writes -30 as "-30" and 1.5 as "1.5", matching the texts the tests expect.
        note("seekBy " + brisen::numberText("%g", step));
        co_return;
    }
    QCoro::Task<void> seekToFraction(double fraction) override
    {
        note("seekToFraction " + brisen::numberText("%g", fraction));
        co_return;
    }
    void selectAudioTrack(int id) override { note("select audio " + std::to_string(id)); }
    void selectSubtitleTrack(int id) override { note("select subtitle " + std::to_string(id)); }
    void clearSubtitle() override { note("clear subtitle"); }
    void setVolume(float) override { note("volume"); }
    // Gravity is kept in a field rather than in calls, so tests read it directly.
    void setVideoGravity(plat::VideoSurface::Gravity gravity) override { this->gravity = gravity; }
    void bind(brisen::BrisenPlayerView*) override { note("bind"); }
    void unbind(brisen::BrisenPlayerView*) override { note("unbind"); }

    plat::VideoSurface::Gravity gravity = plat::VideoSurface::Gravity::resizeAspect;

private:
    void note(std::string call)
    {
        calls.push_back(call);
        if (whenCalled) whenCalled(call);
    }
    struct Pending {
        plat::AsyncEvent done;
        Outcome outcome = Outcome::pending;
        std::string failure;
    };
    void finish(Outcome outcome, std::string failure = {})
    {
        // With nothing pending this does nothing, so the Rig's final supersede is harmless when
        // every load has already been finished.
        if (m_pending.empty()) return;
        auto next = m_pending.front();
        m_pending.erase(m_pending.begin());
        next->outcome = outcome;
        next->failure = std::move(failure);
        // Setting the event wakes the load waiting on it, which then acts on the outcome just
        // stored.
        next->done.set();
    }
    std::vector<std::shared_ptr<Pending>> m_pending;
};

} // namespace vezl::test
