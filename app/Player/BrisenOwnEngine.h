/*
 * Declares the adapter that lets player code drive the brisen facade through OwnEngine, holding
 * the facade by unique_ptr while only forward-declaring it. Callers either let it build a default
 * facade or inject one. They can reach the facade directly when they need more than OwnEngine
 * offers.
 */
#pragma once
// BrisenOwnEngine: OwnEngine over the engine facade brisen::BrisenEngine, which it owns. The
// subtitle calls and cues are the facade's primary subtitle channel.
#include "app/Player/OwnEngine.h"

#include <memory>

namespace brisen {
// Forward declaration only, which is why the destructor must be defined in the source file.
class BrisenEngine;
}

namespace vezl {

class BrisenOwnEngine : public OwnEngine {
public:
    // Throws what the facade's constructor throws.
    BrisenOwnEngine();
    // Lets a caller supply a facade it built itself; ownership moves into this object.
    explicit BrisenOwnEngine(std::unique_ptr<brisen::BrisenEngine> engine);
    ~BrisenOwnEngine() override;

    // Exposes the owned facade by reference for calls beyond OwnEngine; the reference is valid
    // only while this object lives.
    brisen::BrisenEngine& facade() { return *m_engine; }

    const plat::Published<brisen::PlaybackPhase>& playbackPhase() const override;
    const plat::Published<double>& duration() const override;
    const plat::Published<double>& currentTime() const override;
    const plat::Published<double>& bufferedPosition() const override;
    const plat::Published<bool>& isSeeking() const override;
    const plat::Published<std::optional<double>>& seekTarget() const override;
    const plat::Published<std::vector<brisen::TrackInfo>>& audioTracks() const override;
    const plat::Published<std::optional<int>>& activeAudioTrackIndex() const override;
    const plat::Published<brisen::VideoFormat>& videoFormat() const override;
    const plat::Published<brisen::VideoFormat>& sourceVideoFormat() const override;
    const plat::Published<std::optional<std::string>>& activeVideoDecoder() const override;
    const plat::Published<std::optional<std::string>>& activeAudioDecoder() const override;
    const plat::Published<brisen::PlaybackBackend>& playbackBackend() const override;
    const plat::Published<std::vector<brisen::TrackInfo>>& subtitleTracks() const override;
    const plat::Published<std::optional<int>>& activeSubtitleTrackIndex() const override;
    const plat::Published<bool>& isLoadingSubtitles() const override;
    const plat::Published<std::vector<brisen::SubtitleCue>>& subtitleCues() const override;

    // load and seek are the only calls that return tasks; the other controls return void.
    QCoro::Task<void> load(std::string url, std::optional<double> startPosition, brisen::LoadOptions options) override;
    void play() override;
    void togglePlayPause() override;
    void stop() override;
    void setRate(float rate) override;
    QCoro::Task<void> seek(double seconds) override;
    void selectAudioTrack(int id) override;
    void selectSubtitleTrack(int id) override;
    void clearSubtitle() override;
    void setVolume(float volume) override;
    void setVideoGravity(plat::VideoSurface::Gravity gravity) override;
    void bind(brisen::BrisenPlayerView* view) override;

private:
    // Sole owner of the facade, which is destroyed together with this object.
    std::unique_ptr<brisen::BrisenEngine> m_engine;
};

} // namespace vezl
