#pragma once
// OwnEngine: what BrisenPlayerEngine uses of the playback engine's facade: its published
// values, its load, transport and track calls, and its view binding. BrisenOwnEngine forwards
// to brisen::BrisenEngine; tests give a fake whose values they set themselves.
//
// Main thread only; every value is published there and hands its current value to a new
// subscriber at once.
#include "engine/LoadOptions.h"
#include "engine/PlaybackBackend.h"
#include "engine/PlaybackPhase.h"
#include "engine/Subtitles/Cues/SubtitleCue.h"
#include "engine/TrackInfo.h"
#include "engine/VideoFormat.h"
#include "platform/Dispatch/Published.h"
#include "platform/Media/VideoSurface.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

namespace brisen {
class BrisenPlayerView;
}

namespace vezl {

class OwnEngine {
public:
    virtual ~OwnEngine() = default;

    virtual const plat::Published<brisen::PlaybackPhase>& playbackPhase() const = 0;
    virtual const plat::Published<double>& duration() const = 0;
    virtual const plat::Published<double>& currentTime() const = 0;
    virtual const plat::Published<double>& bufferedPosition() const = 0;
    virtual const plat::Published<bool>& isSeeking() const = 0;
    virtual const plat::Published<std::optional<double>>& seekTarget() const = 0;
    virtual const plat::Published<std::vector<brisen::TrackInfo>>& audioTracks() const = 0;
    virtual const plat::Published<std::optional<int>>& activeAudioTrackIndex() const = 0;
    virtual const plat::Published<brisen::VideoFormat>& videoFormat() const = 0;
    virtual const plat::Published<brisen::VideoFormat>& sourceVideoFormat() const = 0;
    virtual const plat::Published<std::optional<std::string>>& activeVideoDecoder() const = 0;
    virtual const plat::Published<std::optional<std::string>>& activeAudioDecoder() const = 0;
    virtual const plat::Published<brisen::PlaybackBackend>& playbackBackend() const = 0;
    virtual const plat::Published<std::vector<brisen::TrackInfo>>& subtitleTracks() const = 0;
    virtual const plat::Published<std::optional<int>>& activeSubtitleTrackIndex() const = 0;
    virtual const plat::Published<bool>& isLoadingSubtitles() const = 0;
    virtual const plat::Published<std::vector<brisen::SubtitleCue>>& subtitleCues() const = 0;

    // Throws plat::CancellationError when a newer load or stop() supersedes it; any other
    // failure is published as the error phase first and then thrown.
    virtual QCoro::Task<void> load(std::string url, std::optional<double> startPosition,
                                   brisen::LoadOptions options) = 0;
    virtual void play() = 0;
    virtual void togglePlayPause() = 0;
    virtual void stop() = 0;
    virtual void setRate(float rate) = 0;
    virtual QCoro::Task<void> seek(double seconds) = 0;
    virtual void selectAudioTrack(int id) = 0;
    virtual void selectSubtitleTrack(int id) = 0;
    virtual void clearSubtitle() = 0;
    virtual void setVolume(float volume) = 0;
    virtual void setVideoGravity(plat::VideoSurface::Gravity gravity) = 0;
    virtual void bind(brisen::BrisenPlayerView* view) = 0;
};

} // namespace vezl
