#pragma once
// FakePlayerBackend: a SystemPlayer backend for unit tests of the code above the player. It
// records every call and reports only what the test makes it report, at once (on the calling
// thread, which is the main thread in tests), so tests decide the order of events:
//
//   auto fake = std::make_unique<plat::FakePlayerBackend>();
//   auto* backend = fake.get();
//   plat::SystemPlayer player(std::move(fake));
//   player.replaceCurrentItem(item); backend->prerolled(); backend->seekDone(); ...
//
// Switches: `autoPreroll` prerolls on the next event-loop turn after each load, and
// `autoCompleteSeeks` settles every seek on the next turn, for tests that only need a player
// that works.
#include "platform/Media/SystemPlayerBackend.h"

#include <QObject>

#include <optional>
#include <string>
#include <vector>

namespace plat {

class FakePlayerBackend : public QObject, public SystemPlayerBackend {
    Q_OBJECT
public:
    struct SeekCall {
        double seconds = 0;
        SeekTolerance tolerance = SeekTolerance::exact;
        double rate = 1.0;
    };

    FakePlayerBackend();
    ~FakePlayerBackend() override;

    // --- what the player did ---
    std::vector<LoadRequest> loads;
    int unloads = 0;
    std::optional<bool> playing; // last setPlaying()
    std::vector<SeekCall> seeks;
    std::vector<double> rates; // setRate() calls
    double volume = 1.0;
    bool muted = false;
    std::vector<std::vector<std::string>> selections;
    VideoSurface* surface = nullptr;

    // --- what the pipeline answers ---
    std::optional<double> fakePosition;
    std::optional<double> fakeDuration;
    std::vector<TimeRange> fakeSeekable;
    std::vector<TimeRange> fakeLoaded;
    double fakeSeekableEndMargin = 0;
    bool autoPreroll = false;
    bool autoCompleteSeeks = false;
    // A seek or a rate change moves fakePosition to its target (as a real pipeline would).
    bool seekMovesPosition = true;

    // --- events the test injects ---
    void prerolled();
    void seekDone();
    void seekFailed();
    void buffering(int percent);
    void durationChanged(std::optional<double> seconds);
    void endOfStream();
    void error(const PlayerError& e);
    void warning(const ErrorLogEvent& entry);
    void downloaded(const AccessLogEvent& entry);
    void streamsChanged(const std::vector<MediaStreamInfo>& streams);
    void firstVideoFrame();
    void videoDecoder(const std::string& element, bool hardware);
    void textCue(const std::string& text, double start, double duration);
    void externalPlaybackChanged(bool active);
    void outputClockLeapt(double seconds);

    // SystemPlayerBackend
    void setEvents(Events* events) override { m_events = events; }
    void setVideoSurface(VideoSurface* s) override { surface = s; }
    void load(const LoadRequest& request) override;
    void unload() override;
    void setPlaying(bool p) override { playing = p; }
    void seek(double seconds, SeekTolerance tolerance, double rate) override;
    void setRate(double rate) override { rates.push_back(rate); }
    void setVolume(double linear) override { volume = linear; }
    void setMuted(bool m) override { muted = m; }
    std::optional<double> position() const override { return fakePosition; }
    std::optional<double> duration() const override { return fakeDuration; }
    double seekableEndMargin() const override { return fakeSeekableEndMargin; }
    std::vector<TimeRange> seekableRanges() const override { return fakeSeekable; }
    std::vector<TimeRange> loadedRanges() const override { return fakeLoaded; }
    void selectStreams(const std::vector<std::string>& ids) override { selections.push_back(ids); }

private:
    Events* m_events = nullptr;
    int m_generation = 0;
};

} // namespace plat
