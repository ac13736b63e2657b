#pragma once
// PlaybackFacade: what a player uses of the engine's facade: its published values and clock, its
// load, transport and track calls, and its view binding. BrisenEngine implements it; the
// application's adapter holds the engine through it, so its tests can hand in a fake whose
// values they set themselves.
//
// Main thread only; every value is published there and hands its current value to a new
// subscriber at once. BrisenEngine.h says what each call does.
#include "engine/Facade/PlaybackClock.h"
#include "engine/LoadOptions.h"
#include "engine/PlaybackBackend.h"
#include "engine/PlaybackPhase.h"
#include "engine/SourceProbe.h"
#include "engine/Subtitles/Cues/SubtitleCue.h"
#include "engine/TrackInfo.h"
#include "engine/VideoFormat.h"
#include "engine/View/VideoViewBinding.h"
#include "platform/Dispatch/Published.h"
#include "platform/Media/VideoSurface.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisen {

class PlaybackFacade : public VideoViewBinding {
public:
    ~PlaybackFacade() override = default;

    virtual const plat::Published<PlaybackPhase>& playbackPhase() const = 0;
    virtual const plat::Published<double>& duration() const = 0;
    // The current time and the buffered position are the clock's.
    virtual const PlaybackClock& clock() const = 0;
    virtual const plat::Published<bool>& isSeeking() const = 0;
    virtual const plat::Published<std::optional<double>>& seekTarget() const = 0;
    virtual const plat::Published<std::vector<TrackInfo>>& audioTracks() const = 0;
    virtual const plat::Published<std::optional<int>>& activeAudioTrackIndex() const = 0;
    virtual const plat::Published<VideoFormat>& videoFormat() const = 0;
    virtual const plat::Published<VideoFormat>& sourceVideoFormat() const = 0;
    virtual const plat::Published<std::optional<std::string>>& activeVideoDecoder() const = 0;
    virtual const plat::Published<std::optional<std::string>>& activeAudioDecoder() const = 0;
    virtual const plat::Published<PlaybackBackend>& playbackBackend() const = 0;
    // The primary subtitle channel.
    virtual const plat::Published<std::vector<TrackInfo>>& subtitleTracks() const = 0;
    virtual const plat::Published<std::optional<int>>& activeSubtitleTrackIndex() const = 0;
    virtual const plat::Published<bool>& isLoadingSubtitles() const = 0;
    virtual const plat::Published<std::vector<SubtitleCue>>& subtitleCues() const = 0;

    // Throws plat::CancellationError when a newer load or stop() supersedes it; any other
    // failure is published as the error phase first and then thrown. The defaults are the
    // facade's own, so a call reads the same through either type.
    virtual QCoro::Task<std::optional<SourceProbe>> load(std::string url,
                                                         std::optional<double> startPosition = std::nullopt,
                                                         LoadOptions options = {},
                                                         std::optional<int32_t> audioSourceStreamIndex = std::nullopt,
                                                         std::optional<int> discTitleID = std::nullopt) = 0;
    virtual void play() = 0;
    virtual void togglePlayPause() = 0;
    virtual void stop() = 0;
    virtual void setRate(float rate) = 0;
    virtual QCoro::Task<void> seek(double seconds) = 0;
    virtual QCoro::Task<void> seekBy(double step) = 0;
    virtual QCoro::Task<void> seekToFraction(double fraction) = 0;
    virtual void selectAudioTrack(int index) = 0;
    virtual void selectSubtitleTrack(int index) = 0;
    virtual void clearSubtitle() = 0;
    virtual void setVolume(float volume) = 0;
    virtual void setVideoGravity(plat::VideoSurface::Gravity gravity) = 0;
};

} // namespace brisen
