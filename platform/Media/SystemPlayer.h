#pragma once
// SystemPlayer: the platform's media player for HLS and plain streams: one current item,
// transport, seeking with completion, periodic time observation, item notifications, media
// selection. On Linux it runs GStreamer 1.22 playbin3 (GstPlayerBackend); tests of the code
// above it give it a FakePlayerBackend instead. Main thread only; every signal, notification
// and callback is delivered on the main thread.
//
// What GStreamer does not report is derived here:
// - Item status: readyToPlay when the paused preroll of the item ends (first ASYNC_DONE);
//   failed on a pipeline ERROR. An ERROR after the item was ready also posts
//   failedToPlayToEndTime with the same error, then sets the status to failed. A failed item
//   stops where it is (the pipeline is paused; what it had buffered is not played out).
// - Time-control status and waiting reason, from the play intent (rate != 0), the preroll, the
//   buffer level (BUFFERING messages) and seeks in flight:
//     rate 0                        -> paused
//     no item, or the item failed   -> waiting, noItemToPlay
//     not prerolled yet             -> waiting, evaluatingBufferingRate
//     a seek in flight              -> waiting, toMinimizeStalls (the pipeline is left as it was)
//     buffer < 100%                 -> waiting, toMinimizeStalls (the pipeline is held paused)
//     ...except while the buffer refills after a seek (its level reported below full while the
//     seek settled): the pipeline plays through the refill, which ends when the buffer is full
//     or its level falls (playback drains it faster than it fills, and it waits as above; that
//     wait is the seek's settling still, not a stall).
//     Pausing a sound server's stream right after a flush upsets its clock: PulseAudio's ran
//     seconds ahead on the resume, playback skipping with it, and every seek of an http source
//     is followed by a refill from empty.
//     the position stood still for Options::frozenPositionMs while playing
//                                   -> waiting, toMinimizeStalls (the pipeline is left running,
//                                      and plays on as soon as its position moves again)
//     otherwise                     -> playing
//   Right after a seek settles, a position that has not moved for Options::frozenAfterSeekMs
//   is judged frozen already (a pipeline that settled a seek plays its target at once, or
//   not at all); stoodSinceSeek() tells such a freeze.
//   A fall from playing to waiting (for the buffer, or a position that stands) posts
//   playbackStalled on the item; a position that freezes again where it froze before, without
//   having played on from there and without a pause in between, posts none (it is the same
//   stall, after a nudge that did not help). A pipeline can stand still
//   while it plays with every queue full, its sinks waiting on a clock that does not come: it
//   reports nothing then, and only the position tells.
// - At the end of the item the rate falls to 0 (the player pauses) and didPlayToEndTime fires.
//   An end of stream while a seek is under way is no end, nor is one that comes so soon after
//   a seek settled that more than kEarlyEndMarginSeconds would be left even had the item
//   played all the while: the pipeline lost its place in the flushes (seen on FLAC after a run
//   of quick seeks). The player seeks to where playback would stand and plays on; a second
//   such end before another seek is asked for is taken as the end.
//   A seek to the end of an item of known length, or past it, is the end too: the item ends at
//   once (one that waits for the item's preroll, or for a reload's, when that preroll comes) and
//   the seek completes with true, and the pipeline is not asked to seek (a seek to the
//   very end left GStreamer's MP4 demuxer standing there, no end reported, its elements asserting
//   on a flush with no segment; an HLS client refuses targets in the last moments of its last
//   segment, SystemPlayerBackend::seekableEndMargin(), and that refusal can crash it).
// - Seeks are flushing seeks; a seek asked for before the item prerolled is issued when it has.
//   One seek is in the pipeline at a time: one asked for while the pipeline still settles an
//   earlier one waits, in place of any that waited before it, and is sent once it has settled.
//   A seek completes with true when the pipeline settled after it, and with false when a newer
//   seek, cancelPendingSeeks() or a new item supersedes it; every completion runs exactly once.
//   While a seek is in flight (or waits) currentTime() reads its target; otherwise the
//   pipeline's position, or, while the pipeline answers none (a flush, an output that stands),
//   the last position it answered.
// - A sound server's clock that leaps ahead (PulseAudio's stream clock can, under a run of
//   flushing seeks, and the pipeline then times its audio years ahead, silent and still): the
//   item is loaded again where it stood, with the same rate and play intent, as a seek is; it
//   keeps its length meanwhile (the fresh pipeline does not know it before its preroll). Its
//   landing is the fresh pipeline's start, not a seek of playback: a position that stands
//   after it is judged as any stand (Options::frozenPositionMs, and not stoodSinceSeek()), so
//   the layers above do not reload the item again before the reload has started playing.
// - Rate: a flushing seek at the current position carrying the new rate; audio goes through
//   scaletempo, so the pitch is kept. Negative and non-finite rates are ignored.
// - Display rejection: a missing decoder, a caps negotiation failure or a missing plugin fail
//   the item with PlayerError codes missingDecoder, notNegotiated, missingPlugin
//   (PlayerError::isDisplayRejection()). playbin3 passes a stream it has no decoder for on
//   undecoded, so a missing video decoder mostly shows up as notNegotiated.
// - Garbage segments: GStreamer neither fails nor prerolls on them; an HLS item that has not
//   prerolled 20 s (Options::unplayableDataMs) after its playlist was read, and whose HLS
//   client found no stream in the segments, fails with a "decode error".
// - isReadyForDisplay: the first video frame reached the video output.
// - Loaded ranges: GStreamer's buffering ranges when the pipeline answers the query, else one
//   range from the position to the position plus the HLS client's buffered video (or audio)
//   level. Seekable ranges: the SEEKING query.
// - Access log: one entry per "adaptive-streaming-statistics" message of the HLS client; in
//   1.22 hlsdemux2 posts it only for the first (master) playlist, so an item's access log holds
//   that one download. Error log: one entry per WARNING of the pipeline. GStreamer gives no
//   dropped-frame count.
//
// What GStreamer 1.22's HLS client (hlsdemux2) does, shown by the media tests:
// - Header fields: User-Agent and Referer reach the first (master) playlist request. On the
//   variant and rendition playlists and the segments hlsdemux2 sends the same User-Agent but
//   always puts the master playlist's URL in Referer; there is no way to give it another
//   Referer. (Keys go through the same downloader; no test plays encrypted HLS yet.)
// - "503" with Retry-After on a segment: retried at once, Retry-After ignored, and retried
//   without limit while the server keeps answering 503 (playback waits, no error).
// - A chunked segment body cut short: the partial fragment is taken as is and never
//   re-requested; the client goes on with the next segment.
// - A segment the server holds back: each request times out after about 10 s of silence and
//   is retried 3 times, so the item fails with "Couldn't download fragments" about 40 s after
//   the first request. An early answer head whose body does not come changes nothing (the
//   10 s count silence, checked by hand, not by a test).
// - Blocking playlist reloads (_HLS_msn/_HLS_part): not used; a live playlist is reloaded once
//   per target duration with a plain GET.
// - WebVTT subtitle renditions appear as selectable text streams (with their LANGUAGE) next to
//   the audio renditions; the selected one delivers its cues to the text output.
#include "platform/Dispatch/Subscription.h"
#include "platform/Media/MediaStreamInfo.h"
#include "platform/Media/PlayerItem.h"
#include "platform/Media/SeekTolerance.h"
#include "platform/Media/SystemPlayerBackend.h"
#include "platform/Media/TimeControlStatus.h"
#include "platform/Media/TimeRange.h"
#include "platform/Media/WaitingReason.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace plat {

class VideoSurface;

class SystemPlayer : public QObject, private SystemPlayerBackend::Events {
    Q_OBJECT
public:
    enum class AudioOutput {
        automatic, // the default device when one exists, else a sink that keeps real time
        null,      // never a device: samples are consumed in real time (CI, benchmarks)
    };
    struct Options {
        AudioOutput audioOutput = AudioOutput::automatic;
        // Milliseconds an HLS item may take from its playlist to its preroll before it fails
        // (GStreamer waits forever on segments it cannot parse).
        int unplayableDataMs = 20000;
        // Milliseconds the position may stand still while the player plays before it reports
        // that it waits (see "Time-control status" above); 0 does not watch the position.
        int frozenPositionMs = 3000;
        // The same, right after a seek settled and before the position moved on from it (at
        // most frozenPositionMs).
        int frozenAfterSeekMs = 1000;
    };
    static constexpr double kEarlyEndMarginSeconds = 2.0;

    // A player over GStreamer playbin3.
    explicit SystemPlayer(QObject* parent = nullptr);
    explicit SystemPlayer(Options options, QObject* parent = nullptr);
    // A player over the given backend (tests give a FakePlayerBackend), which watches the
    // position as `options` say (by default it does not: a fake's position stands unless moved).
    explicit SystemPlayer(std::unique_ptr<SystemPlayerBackend> backend, QObject* parent = nullptr);
    SystemPlayer(std::unique_ptr<SystemPlayerBackend> backend, Options options, QObject* parent = nullptr);
    ~SystemPlayer() override;

    SystemPlayerBackend& backend() { return *m_backend; }

    // Frames of the current item go to `surface` (none: they are decoded and dropped).
    void setVideoSurface(VideoSurface* surface);

    // Makes `item` current (none empties the player). A pending seek completes with false.
    // The new item starts paused unless the rate is not 0.
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);
    std::shared_ptr<PlayerItem> currentItem() const { return m_item; }

    void play();
    void pause();
    // The requested rate; 0 while paused.
    float rate() const { return m_rate; }
    void setRate(float rate);

    float volume() const { return m_volume; }
    void setVolume(float volume);
    bool isMuted() const { return m_muted; }
    void setMuted(bool muted);

    TimeControlStatus timeControlStatus() const { return m_timeControl; }
    // Whether the player waits because its position stood still while it played (see
    // Options::frozenPositionMs): the pipeline holds its data but does not play it.
    bool isPositionFrozen() const { return m_positionFrozen; }
    // Whether the frozen position is where the last seek left it: playback never moved on after
    // the seek settled.
    bool stoodSinceSeek() const { return m_positionFrozen && m_frozeSinceSeek; }
    WaitingReason reasonForWaitingToPlay() const { return m_reason; }
    bool isReadyForDisplay() const { return m_readyForDisplay; }
    // The element the pipeline decodes the current item's video with, as GStreamer names its
    // factory, and whether it decodes in hardware; none until the pipeline has picked one.
    struct VideoDecoder {
        std::string element;
        bool hardware = false;
        bool operator==(const VideoDecoder&) const = default;
    };
    const std::optional<VideoDecoder>& videoDecoder() const { return m_videoDecoder; }
    // Whether playback runs on another device; always false on GStreamer (see the backend).
    bool isExternalPlaybackActive() const { return m_externalPlaybackActive; }

    // Seconds; 0 without an item.
    double currentTime() const;
    void seek(double seconds, SeekTolerance tolerance, std::function<void(bool finished)> completion = {});
    void cancelPendingSeeks();
    // Asked before a flushing seek (a seek, or a rate change) goes to the pipeline: false holds
    // it back, for at most `maxHoldMs`, while the item's source still hands over downloads that
    // a flush would cancel. Nothing: they go at once. Kept across items until replaced.
    void setSeekGate(std::function<bool()> ready, int maxHoldMs = 1500)
    {
        m_backend->setSeekGate(std::move(ready), maxHoldMs);
    }
    std::vector<TimeRange> seekableRanges() const;
    std::vector<TimeRange> loadedRanges() const;

    // Chooses the audio or subtitle stream of the current item by stream id; for subtitles no
    // id switches them off. Other kinds keep their choice.
    void selectMediaOption(MediaStreamInfo::Kind kind, const std::optional<std::string>& streamId);
    // On (the default), the pipeline's own choice of subtitle stream stands until one is chosen
    // (GStreamer turns on the first text stream of a new item). Off, the current item shows only
    // the subtitle stream chosen through selectMediaOption(), none until one is: the pipeline's
    // choice is undone when this is switched off and whenever the item's streams change.
    // A new item forgets the choice, not this setting.
    void setAppliesMediaSelectionCriteriaAutomatically(bool automatic);
    bool appliesMediaSelectionCriteriaAutomatically() const { return m_automaticCriteria; }

    // Calls `callback` with currentTime() every `intervalSeconds` while an item is current,
    // until the returned subscription ends.
    [[nodiscard]] Subscription addPeriodicTimeObserver(double intervalSeconds, std::function<void(double)> callback);

Q_SIGNALS:
    void rateChanged();
    void timeControlStatusChanged();
    void readyForDisplayChanged();
    void videoDecoderChanged();
    void currentItemChanged();
    void externalPlaybackActiveChanged(bool active);

private:
    // Where the current item is. The order means something: at least `ready` means the item
    // prerolled and holds a position. Changed only by setItemState(), which logs each change.
    enum class ItemState {
        empty,      // no current item
        prerolling, // loading, not playable yet
        ready,      // prerolled: playable and seekable
        ended,      // played to its end (a seek or play makes it ready again)
        failed,     // the pipeline failed; nothing more happens to this item
    };
    static const char* toString(ItemState state);

    struct PendingSeek {
        double target = 0;
        SeekTolerance tolerance = SeekTolerance::exact;
        std::function<void(bool)> completion;
        bool issued = false;
        double issuedRate = 1.0;
    };

    void backendPrerolled() override;
    void backendSeekDone() override;
    void backendSeekFailed() override;
    void backendBuffering(int percent) override;
    void backendDurationChanged() override;
    void backendEndOfStream() override;
    void backendError(const PlayerError& error) override;
    void backendWarning(const ErrorLogEvent& entry) override;
    void backendDownloaded(const AccessLogEvent& entry) override;
    void backendStreamsChanged(const std::vector<MediaStreamInfo>& streams) override;
    void backendFirstVideoFrame() override;
    void backendVideoDecoder(const std::string& element, bool hardware) override;
    void backendTextCue(const std::string& text, double start, double duration) override;
    void backendExternalPlaybackChanged(bool active) override;
    void backendOutputClockLeapt(double seconds) override;
    // Hands the current item to the backend with the player's volume and mute.
    void loadCurrentItem(bool inPlace = false);

    void setItemState(ItemState state);
    bool isPrerolled() const { return m_itemState == ItemState::ready || m_itemState == ItemState::ended; }
    void setRateInternal(float rate);
    void issueSeek();
    // Issues the seek that waited for the preroll, or ends the item when it reaches the end.
    void issueOrEndSeek();
    void finishSeek(bool finished);
    void recomputeTimeControl();
    // Watches the position while playing; see Options::frozenPositionMs.
    void checkProgress();
    void resetProgressWatch();
    // Whether an end of stream now is one the pipeline posted early, after losing its place in a
    // seek; see "At the end of the item" above.
    bool isEarlyEnd() const;
    // Whether a seek to `seconds` reaches the end of the current item; see "At the end of the
    // item" above.
    bool isAtEnd(double seconds) const;
    // The item has played to its end: the pipeline pauses there and the rate falls to 0.
    void endItem();
    // The furthest the item could have played since the last seek settled.
    double furthestSinceLanding() const;
    void setReadyForDisplay(bool ready);
    void updateDuration();
    void holdTextChoice();

    std::unique_ptr<SystemPlayerBackend> m_backend;
    std::shared_ptr<PlayerItem> m_item;
    float m_rate = 0;
    double m_appliedRate = 1.0; // rate the pipeline runs at when playing
    float m_volume = 1.0f;
    bool m_muted = false;
    ItemState m_itemState = ItemState::empty;
    int m_bufferPercent = 100;
    // The buffer refills after a seek (it was flushed): see "Time-control status" above.
    bool m_refillingAfterSeek = false;
    // That refill fell before it filled: the wait it began is still the seek's settling, not a
    // stall (a slow machine's load, whose seek to the start refills a buffer that playback drains
    // first). It ends when the buffer is full, or with the next seek or load.
    bool m_refillFell = false;
    // Where playback last stood: the pipeline's last answer, or the target of the last seek
    // until it answers again (see currentTime()).
    mutable double m_lastPosition = 0;
    // The item is being loaded again where it stood (backendOutputClockLeapt): its second
    // readiness is not the item's news.
    bool m_reloadingInPlace = false;
    // The next seek to land is that reload's own landing (see "A sound server's clock" above).
    bool m_reloadLanding = false;
    // The newest seek asked for, until it completes; whether a seek sent to the pipeline has
    // not settled yet (the newest one, or one it overtook, which settles first).
    std::optional<PendingSeek> m_seek;
    bool m_pipelineSeeking = false;
    // The position watch: where it last saw playback move, since when, and whether it judged
    // the position frozen.
    QTimer* m_progressTimer = nullptr;
    int m_frozenPositionMs = 3000;
    int m_frozenAfterSeekMs = 1000;
    std::optional<double> m_progressPosition;
    std::int64_t m_progressSinceMs = 0;
    bool m_positionFrozen = false;
    // Where the position last froze; freezing there again before playback moved on from it is
    // the same stall, not a new one (a nudge that did not help).
    std::optional<double> m_lastFrozenAt;
    bool m_newFreeze = false;
    // Whether the position has not moved since the last seek settled, and whether the freeze
    // came so.
    bool m_unmovedSinceSeek = false;
    bool m_frozeSinceSeek = false;
    // Where the last seek settled and when (steady milliseconds), and whether an early end
    // after it was already played past (a second one is the end).
    std::optional<double> m_landedAt;
    std::int64_t m_landedAtMs = 0;
    bool m_earlyEndRecovered = false;
    TimeControlStatus m_timeControl = TimeControlStatus::paused;
    WaitingReason m_reason = WaitingReason::none;
    bool m_readyForDisplay = false;
    bool m_externalPlaybackActive = false;
    bool m_backendPlaying = false;
    int m_stalls = 0;
    std::map<int, std::unique_ptr<QTimer>> m_observers;
    int m_nextObserverId = 0;
    bool m_automaticCriteria = true;
    std::optional<VideoDecoder> m_videoDecoder;
    std::optional<std::string> m_textChoice; // the current item's chosen subtitle stream; none: off
};

} // namespace plat
