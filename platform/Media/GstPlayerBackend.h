#pragma once
// GstPlayerBackend: SystemPlayer's pipeline on GStreamer 1.22 playbin3 (HLS through
// hlsdemux2, HTTP through souphttpsrc, decoders from gst-libav).
//
// - Header fields go to the source element in "source-setup": User-Agent to its user-agent
//   property, the others to extra-headers. A field whose name or value holds CR, LF or NUL is
//   dropped. Only http, https and file URLs are played; other schemes fail the item.
// - Video goes to an appsink whose samples become QVideoFrames presented on the VideoSurface
//   (one copy per frame; none when no surface is set). Audio goes through scaletempo to the
//   default device, or to a fake sink that keeps the clock when there is none.
// - Subtitle streams go to a second appsink, synchronised to the clock, whose cues are handed to
//   SystemPlayer when due, timed on the stream's timeline. Switching subtitles off keeps the
//   last text stream decoding and drops its cues (GStreamer cannot bring a dropped text output
//   back).
// - Bus messages are taken on the streaming threads (sync handler) and carried to the main
//   thread tagged with the load they belong to; messages of an earlier load are dropped.
// - The streaming threads are GStreamer's, named by it after the pad each one drives
//   ("multiqueue0:src", "souphttpsrc0:src"). The backend's own threads are "gst-teardown", one
//   per pipeline it retires (see retirePipeline), and "gst-select", one per stream selection it
//   sends (see sendWaitingSelection).
// - Every load plays on a fresh pipeline, built by that load; the one before is retired by the
//   unload or the load (a load in place holds it, paused, until the fresh one has prerolled).
// - Video frames are copied out of GStreamer's buffers with no lock held; the lock is taken
//   only to hand the finished frame to the surface.
#include "platform/Media/GstHandles.h"
#include "platform/Media/SystemPlayerBackend.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace plat {

class GstPlayerBackend : public QObject, public SystemPlayerBackend {
    Q_OBJECT
public:
    enum class AudioSinkChoice { automatic, null };

    struct Timings {
        // The HLS client read the playlist but has found no stream in the segments and the
        // pipeline has not prerolled for this long: the segments hold nothing it can play
        // (garbage) or never come, and the item fails. Once a stream is found the rule is off.
        // GStreamer itself waits forever on garbage segments (it reports no error and no
        // download figures for them).
        int unplayableDataMs = 20000;
        int watchdogPollMs = 250;
        // Restarts of one load after the HLS client gave up on a playlist it read whole (see
        // restartAfterEarlyPlaylistEnd).
        int earlyPlaylistEndRestarts = 2;
        // A stream selection the pipeline has not reported after this long lets the next go.
        int selectionSettleMs = 2000;
        // A pipeline is torn down on a thread of its own (see retirePipeline). It waits this
        // long for its HLS client to show that its download thread runs before it stops it,
        // and the caller waits this long for the teardown before it goes on without it.
        int downloadThreadGraceMs = 1000;
        int teardownWaitMs = 3000;
        // A seek whose pipeline settled without its flush having been seen at a sink ends this
        // long after that settling.
        int seekFlushUnseenMs = 1000;
        // The pipeline's clock is read this often while an item is loaded; a clock that runs ahead of
        // the system's by more than clockLeapSeconds between two readings has leapt (see
        // watchClock).
        int clockWatchMs = 250;
        double clockLeapSeconds = 2;
    };

    explicit GstPlayerBackend(AudioSinkChoice audio = AudioSinkChoice::automatic, QObject* parent = nullptr);
    GstPlayerBackend(AudioSinkChoice audio, Timings timings, QObject* parent = nullptr);
    ~GstPlayerBackend() override;

    void setEvents(Events* events) override { m_events = events; }
    // The surface must outlive the backend, or be replaced by none before it goes.
    void setVideoSurface(VideoSurface* surface) override;

    void load(const LoadRequest& request) override;
    void unload() override;
    void setPlaying(bool playing) override;
    void seek(double seconds, SeekTolerance tolerance, double rate) override;
    void setRate(double rate) override;
    void holdPrerollFrame(bool hold) override;
    void setSeekGate(std::function<bool()> ready, int maxHoldMs) override;
    void setVolume(double linear) override;
    void setMuted(bool muted) override;

    std::optional<double> position() const override;
    std::optional<double> duration() const override;
    // An HLS stream's client may refuse targets in its last half second (see sendFlushingSeek).
    double seekableEndMargin() const override;
    std::vector<TimeRange> seekableRanges() const override;
    std::vector<TimeRange> loadedRanges() const override;
    void selectStreams(const std::vector<std::string>& streamIds) override;

    // Whether the machine has an audio output device (Qt Multimedia's view).
    static bool hasAudioDevice();

    // State shared with the streaming threads; internal.
    struct Shared;

private:
    friend struct GstPlayerBackendCallbacks;

    void buildPipeline(AudioSinkChoice audio);
    void dropLoad(bool holdOutput);
    void replacePipeline(bool holdOld);
    void retirePipeline();
    void retireHeldPipeline();
    // Cuts a pipeline's streaming threads off from this backend.
    static void detach(Shared& shared);
    void tearDown(gst::ObjectPtr<GstElement> pipeline, const std::shared_ptr<Shared>& shared);
    void handleMessage(GstMessage* message);
    void handleAsyncDone(GstMessage* message);
    void handleError(GstMessage* message);
    bool restartAfterEarlyPlaylistEnd(GstMessage* message);
    void handleWarning(GstMessage* message);
    void handleElementMessage(GstMessage* message);
    void handleStreamCollection(GstStreamCollection* collection);
    void handleSelectedStreams(GstMessage* message);
    void publishStreams();
    MediaStreamInfo::Kind streamKind(const std::string& streamId) const;
    bool isTextStream(const std::string& streamId) const;
    void sendWaitingSelection();
    void failLoad(const PlayerError& error);
    void checkPreroll();

    Events* m_events = nullptr;
    Timings m_timings;
    AudioSinkChoice m_audioChoice;
    QTimer* m_watchdog = nullptr;
    int m_dataWithoutPrerollMs = 0;
    LoadRequest m_request;              // the current load
    int m_earlyPlaylistEndRestarts = 0; // of the current load
    gst::ObjectPtr<GstElement> m_pipeline; // none between an unload and the next load
    std::shared_ptr<Shared> m_shared;
    // Carried from one pipeline to the next.
    double m_volume = 1.0;
    bool m_muted = false;
    // The pipeline a load in place replaced, paused and cut off from this backend, with its
    // audio output still open until the fresh pipeline has prerolled (see LoadRequest::inPlace).
    gst::ObjectPtr<GstElement> m_heldPipeline;
    std::shared_ptr<Shared> m_heldShared;
    bool m_loaded = false;
    bool m_prerolled = false;
    // GStreamer 1.22's HLS client aborts the program (an assertion in its download requests)
    // when a flushing seek reaches it while it still settles the one before, as happens when a
    // user scrubs. So one flushing seek is in flight at a time; a newer one waits, replacing
    // any that waits already, and goes when the pipeline has settled.
    struct FlushingSeek {
        bool user = false;             // a seek asked for, not a rate change
        std::optional<double> seconds; // none: wherever playback is when it is sent
        int flags = 0;
        double rate = 1.0;
    };
    void requestFlushingSeek(const FlushingSeek& seek);
    void sendFlushingSeek(const FlushingSeek& seek);
    std::optional<FlushingSeek> m_seekInFlight;
    // The sequence number of the seek event in flight. A pipeline settles after a state change
    // too, and its settling carries a fresh number, not the seek's: a settling posted before the
    // seek was sent is not its own, and neither is one before the seek's flush reached a sink.
    std::uint32_t m_seekSeqnum = 0;
    std::optional<FlushingSeek> m_seekWaiting;
    void seekSettled();
    // The clock the pipeline plays by is the audio sink's when it has one: a sound server's
    // stream. PulseAudio's stream clock can leap years ahead when a flushing seek reaches a
    // running stream, and audio is then written that far into the future: silent and still for
    // good. GStreamer cannot be kept from it; the leap is seen here and reported, and the
    // player loads the item again where it stood.
    QTimer* m_clockWatch = nullptr;
    struct ClockReading {
        GstClock* source; // compared only, never followed
        GstClockTime clock;
        std::chrono::steady_clock::time_point system;
    };
    std::optional<ClockReading> m_lastClockReading;
    void watchClock();
    // The seek gate (see SystemPlayer::setSeekGate): a flushing seek it holds back waits as one
    // waits for the seek in flight, and goes when the gate opens or the hold runs out.
    std::function<bool()> m_seekGate;
    int m_seekGateMaxHoldMs = 0;
    std::optional<std::chrono::steady_clock::time_point> m_gateHeldSince;
    bool seekGateHolds();
    void seekGatePolled();
    gst::ObjectPtr<GstStreamCollection> m_collection;
    std::vector<std::string> m_selectedIds;
    QTimer* m_selectionSettle = nullptr;
    bool m_selectionInFlight = false;
    std::optional<std::vector<std::string>> m_selectionWaiting;
    std::shared_future<void> m_selectionSent; // the newest selection's sending, done or not
    QTimer* m_seekSettleFallback = nullptr;
    QTimer* m_seekGatePoll = nullptr;
};

} // namespace plat
