/*
 * A test double for PlaybackEngine that plays nothing. Each command from the code under test is
 * appended to a public list or counter for the test to check. The report methods (snapshot, stall,
 * recoveryExhausted, progress, error, ended) push events into the onSnapshot, onProgress, onError
 * and onEnded callbacks that the code under test attached, and are dropped when none is attached.
 * The queries return only what the test put into activeEmbedded and embeddedCues. load,
 * setPlaybackSpeed, offerAudio, reportSubtitlePosition and showPicture also go through the base
 * class's store and set helpers, so the base's own state follows them.
 */
#pragma once
// A PlaybackEngine that records every call and reports only what the test makes it report.
#include "app/Player/PlaybackEngine.h"
#include "engine/View/BrisenPlayerView.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vezl::test {

class FakePlaybackEngine : public PlaybackEngine {
public:
    // `own` is what isOwnEngine reports. The view is created here and lives as long as the fake,
    // so playerView never returns null.
    explicit FakePlaybackEngine(bool own)
        : m_own(own)
        , m_view(std::make_unique<brisen::BrisenPlayerView>())
    {
    }

    // Every request passed to load, in call order, kept by value.
    std::vector<LoadRequest> loads;
    int teardowns = 0;
    int toggles = 0;
    std::vector<double> seeksBy;
    std::vector<double> fractions;
    std::vector<double> seeksTo;
    std::vector<float> volumes;
    std::vector<AspectMode> aspects;
    std::vector<int> audioSelections;
    std::vector<int> embeddedSelections;
    int embeddedClears = 0;
    // Returned as is by activeEmbeddedSubtitleId. Neither selectEmbeddedSubtitle nor
    // clearEmbeddedSubtitle changes it, so a test sets it to act out the adapter's answer.
    std::optional<int> activeEmbedded;
    QList<SubtitleCue> embeddedCues;
    // What the adapter reports when toggled (an adapter may report the new status at once).
    std::function<void()> whenToggled;

    // Reports, as an adapter would make them.
    void snapshot(PlaybackStatus status, int bufferedPercent = 0, std::optional<QString> message = {})
    {
        // Position and duration are always zero here; only the buffered percent, the status and
        // the message vary.
        if (onSnapshot) onSnapshot(PlaybackSnapshot{0, 0, bufferedPercent, status, std::move(message)});
    }
    // The own engine waiting for data after a stall; the system player out of recovery steps.
    void stall()
    {
        PlaybackSnapshot s{0, 0, 0, PlaybackStatus::buffering, std::nullopt};
        // Arrives as a buffering snapshot with only the stalled flag set, so the code under test
        // must tell it apart by the flag and not by the status.
        s.stalled = true;
        if (onSnapshot) onSnapshot(s);
    }
    void recoveryExhausted()
    {
        PlaybackSnapshot s{0, 0, 0, PlaybackStatus::buffering, std::nullopt};
        // Same buffering snapshot as stall(), but with recoveryExhausted set instead of stalled.
        s.recoveryExhausted = true;
        if (onSnapshot) onSnapshot(s);
    }
    void progress(double position, double duration)
    {
        if (onProgress) onProgress(position, duration);
    }
    void error(const QString& text)
    {
        if (onError) onError(text);
    }
    void ended()
    {
        if (onEnded) onEnded();
    }
    void offerAudio(std::vector<AudioTrackOption> options) { setAudioOptions(std::move(options)); }
    void reportSubtitlePosition(std::int64_t ms) { setSubtitlePositionMs(ms); }
    void showPicture(int height) { setCurrentVideoHeight(height); }

    brisen::BrisenPlayerView* playerView() const override { return m_view.get(); }
    bool isOwnEngine() const override { return m_own; }
    void load(const LoadRequest& request) override
    {
        // The request's speed and aspect mode go to the base's store helpers, while setAspectMode
        // only records into `aspects`. A load therefore never adds to `aspects`.
        storePlaybackSpeed(request.playbackSpeed);
        storeAspectMode(request.aspectMode);
        loads.push_back(request);
    }
    void teardown() override { ++teardowns; }
    void togglePlayPause() override
    {
        ++toggles;
        // The count rises before whenToggled runs, so a whenToggled that calls snapshot() delivers
        // the new status while togglePlayPause is still on the stack.
        if (whenToggled) whenToggled();
    }
    void seekBy(double seconds) override { seeksBy.push_back(seconds); }
    void seekTo(double seconds) override { seeksTo.push_back(seconds); }
    void seekToFraction(double fraction) override { fractions.push_back(fraction); }
    void setAspectMode(AspectMode mode) override { aspects.push_back(mode); }
    // Recorded in no list; a test sees the speed only through what storePlaybackSpeed keeps in the
    // base.
    void setPlaybackSpeed(float speed) override { storePlaybackSpeed(speed); }
    void setVolume(float volume) override { volumes.push_back(volume); }
    void selectAudio(int id) override { audioSelections.push_back(id); }
    std::optional<int> activeEmbeddedSubtitleId() const override { return activeEmbedded; }
    QList<SubtitleCue> embeddedTextCues() const override { return embeddedCues; }
    void selectEmbeddedSubtitle(int id) override { embeddedSelections.push_back(id); }
    void clearEmbeddedSubtitle() override { ++embeddedClears; }

private:
    bool m_own;
    std::unique_ptr<brisen::BrisenPlayerView> m_view;
};

} // namespace vezl::test
