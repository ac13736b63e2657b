#pragma once
// The contract between SystemPlayer (what hosts and adapters use) and the media pipeline that
// does the work: the GStreamer backend in the program, FakePlayerBackend in unit tests.
//
// A backend plays one URL at a time. It only reports what the pipeline did; SystemPlayer turns
// those reports into item status, time-control status, seek completions and notifications.
// Every call and every event happens on the Qt main thread.
#include "platform/Media/AccessLogEvent.h"
#include "platform/Media/ErrorLogEvent.h"
#include "platform/Media/HttpHeaderFields.h"
#include "platform/Media/MediaStreamInfo.h"
#include "platform/Media/PlayerError.h"
#include "platform/Media/SeekTolerance.h"
#include "platform/Media/TimeRange.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class VideoSurface;

class SystemPlayerBackend {
public:
    // Implemented by SystemPlayer. Events of an earlier load never arrive after load()/unload().
    class Events {
    public:
        virtual ~Events() = default;
        // The pipeline holds its first data and a position (the paused preroll ended).
        virtual void backendPrerolled() = 0;
        // A flushing seek has settled (the pipeline prerolled again after it).
        virtual void backendSeekDone() = 0;
        // The pipeline refused the seek it was asked for; nothing will settle.
        virtual void backendSeekFailed() = 0;
        // Percent of the wanted buffer that is filled; below 100 playback must wait.
        virtual void backendBuffering(int percent) = 0;
        virtual void backendDurationChanged() = 0;
        virtual void backendEndOfStream() = 0;
        virtual void backendError(const PlayerError& error) = 0;
        virtual void backendWarning(const ErrorLogEvent& entry) = 0;
        virtual void backendDownloaded(const AccessLogEvent& entry) = 0;
        virtual void backendStreamsChanged(const std::vector<MediaStreamInfo>& streams) = 0;
        virtual void backendFirstVideoFrame() = 0;
        // The pipeline picked the element that decodes the current load's video: its factory
        // name ("avdec_h264", "vah264dec" ...) and whether it decodes in hardware.
        virtual void backendVideoDecoder(const std::string& element, bool hardware) = 0;
        // A subtitle cue of the selected text stream reached the pipeline's text output.
        virtual void backendTextCue(const std::string& text, double start, double duration) = 0;
        // Playback moved to or back from another device. Linux has no such route, so the
        // GStreamer backend never reports it; the fake backend does, for tests.
        virtual void backendExternalPlaybackChanged(bool active) { (void)active; }
        // The clock the pipeline plays by leapt `seconds` ahead of the system's: what the
        // pipeline plays from now on is timed that far in the future, and the load is lost.
        virtual void backendOutputClockLeapt(double seconds) { (void)seconds; }
    };

    struct LoadRequest {
        std::string url;
        HttpHeaderFields headerFields;
        double forwardBufferSeconds = 0; // 0: the HLS client's own choice
        // The same item loaded again where it stood: the pipeline it replaces keeps its audio
        // output open, paused, until the new one has prerolled. A sound server left without
        // any stream of ours may run its output seconds ahead, and the new stream then waits
        // that long for its first sound.
        bool inPlace = false;
    };

    virtual ~SystemPlayerBackend() = default;

    virtual void setEvents(Events* events) = 0;
    virtual void setVideoSurface(VideoSurface* surface) = 0;

    // Starts a new load; the pipeline prerolls paused. Replaces any earlier load.
    virtual void load(const LoadRequest& request) = 0;
    // Drops the current load; the pipeline releases its resources.
    virtual void unload() = 0;

    virtual void setPlaying(bool playing) = 0;
    // A flushing seek; a newer one supersedes it. `rate` is the rate to play at afterwards.
    // Settles with backendSeekDone() or, refused, backendSeekFailed(); a superseded seek
    // reports nothing.
    virtual void seek(double seconds, SeekTolerance tolerance, double rate) = 0;
    // Changes the rate at the current position (pitch kept).
    virtual void setRate(double rate) = 0;
    // Whether the frame the pipeline prerolls on is kept off the surface: a seek waits for the
    // preroll, and that frame is not where the player will stand. A load clears it.
    virtual void holdPrerollFrame(bool hold) { (void)hold; }
    // See SystemPlayer::setSeekGate.
    virtual void setSeekGate(std::function<bool()> ready, int maxHoldMs)
    {
        (void)ready;
        (void)maxHoldMs;
    }
    virtual void setVolume(double linear) = 0;
    virtual void setMuted(bool muted) = 0;

    virtual std::optional<double> position() const = 0;
    // Seconds; nothing when unknown or indefinite (live).
    virtual std::optional<double> duration() const = 0;
    // Seconds before the end of the duration from which on the pipeline may refuse a seek
    // target (refused, it goes on where it was); 0: it takes any target up to the end.
    virtual double seekableEndMargin() const { return 0; }
    virtual std::vector<TimeRange> seekableRanges() const = 0;
    virtual std::vector<TimeRange> loadedRanges() const = 0;

    virtual void selectStreams(const std::vector<std::string>& streamIds) = 0;
};

} // namespace plat
