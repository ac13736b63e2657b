#pragma once

#include "engine/Demuxer/DemuxerError.h"
#include "engine/Demuxer/DemuxerOpenProfile.h"
#include "engine/Demuxer/DemuxerPacket.h"
#include "engine/Disc/DiscInfo.h"
#include "engine/Disc/DiscTitle.h"
#include "engine/Disc/HTTPDiscIOReader.h"
#include "engine/Disc/TitleInfo.h"
#include "engine/FontAttachment.h"
#include "engine/IO/AVIOProvider.h"
#include "engine/IO/HTTP/ReaderTimings.h"
#include "engine/IO/IOReader.h"
#include "engine/MediaMetadata.h"
#include "engine/ReaderNetworkPhase.h"
#include "engine/TrackInfo.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct AVDictionary;
struct AVFormatContext;
struct AVInputFormat;
struct AVIOContext;
struct AVStream;

namespace brisen {

// The engine's one wrapper around an FFmpeg input. Every path that reads media (the load road,
// the remux producer and its restarts, the software and audio-only hosts, subtitle side
// readers, thumbnails, taps, probes) opens a Demuxer over its source, reads packets, and closes.
//
// Sources:
// - http(s) URLs: read by the engine's HTTP reader (AVIOReader); a URL whose path ends in .iso,
//   .img or .udf (any case, not live) is first tried as a remote disc image;
// - local files (a file URL or an absolute path): offered to disc recognition, else read by
//   FFmpeg's "file" protocol;
// - any IOReader (open(reader, ...)): offered to disc recognition, then bridged to FFmpeg.
// Any other scheme is refused with DemuxerError::openFailed. FFmpeg itself opens nothing: every
// context reads through one I/O context made here, its protocol whitelist names only what that
// source needs ("file" for a local file, no protocol for the others), and nested opens asked
// for by the media (HLS or concat playlists, MP4 data references) are refused.
//
// Lifecycle: construct, set openProfile() (and the phase callback), call one open, then read
// and query, then close(). One open per demuxer; make a new one to open again. Every open
// throws DemuxerError, or the provider's AVIOReaderError, or the disc readers' DiscError,
// unchanged. A demuxer whose stream analysis failed still holds its context until close().
//
// Threads:
// - opening runs on the caller's thread; nothing may read before an open returned;
// - readPacket, seek, seekBounded, isVideoStream, streamCodecUnresolved,
//   discardAllStreamsExcept and indexedKeyframes take accessLock(), so they never overlap each
//   other or the teardown;
// - the track, metadata and stream queries take no lock: call them right after opening or
//   from the reading thread;
// - interrupt() and close() may come from any thread at any time, also while an open or a read
//   blocks on a stalled source: both wake it at once (the provider is marked closed first);
//   close() then waits on the lock for the read to unwind and frees the context;
// - the network-phase callback runs on the HTTP reader's threads.
// Objects sharing a demuxer across threads hold it by std::shared_ptr.
//
// Timeline: a source is read on a timeline that starts at zero. The container's start, as
// FFmpeg works it out on opening (an MPEG-TS recording starting at an hour, a Blu-ray clip near
// ten minutes, one whose 33-bit timestamps wrap early and so starts below zero once unwrapped),
// is taken once, when the open ends, and taken off every timestamp handed out (packets, the
// keyframe index) and added to every seek, so that positions, durations and seek targets share
// one timeline everywhere above. Another open of the same source (side readers, restarts,
// reopens) is given the first open's start, so both read one timeline.
class Demuxer {
public:
    using HeaderMap = std::map<std::string, std::string>;
    using PhaseHandler = std::function<void(ReaderNetworkPhase)>;

    // How network sources are fetched; tests shrink the waits and trust their certificate.
    struct NetworkSettings {
        ReaderTimings readerTimings{};
        HTTPDiscIOReader::Options discReaderOptions{};
        std::string extraCaPem{};
    };

    Demuxer();
    // Closes.
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    // Opening ---------------------------------------------------------------------------

    const DemuxerOpenProfile& openProfile() const { return openProfile_; }
    void setOpenProfile(const DemuxerOpenProfile& profile) { openProfile_ = profile; }
    // Also handed to the HTTP reader that is already open, so a callback set after opening
    // still hears its reconnects.
    void setOnNetworkPhaseChanged(PhaseHandler handler);
    void setNetworkSettings(NetworkSettings settings) { network_ = std::move(settings); }

    // Opens a URL: http(s) through openHTTP, a file URL or absolute path through disc
    // recognition, then openLocal. `selectTitleID` picks a disc title (an invalid one plays
    // title 0). Schemes compare without case.
    void open(const std::string& url, const HeaderMap& extraHeaders = {}, bool isLive = false,
              std::optional<int64_t> selectTitleID = std::nullopt);
    // Opens any byte source (the demuxer then takes `profile`): disc recognition first (with
    // `discCacheKey`), else the reader itself with the FFmpeg input format named by
    // `formatHint` ("mpegts" ...; none lets FFmpeg probe). The reader stays the caller's.
    void open(std::shared_ptr<IOReader> reader, const std::optional<std::string>& formatHint,
              const DemuxerOpenProfile& profile, bool isLive = false,
              std::optional<int64_t> selectTitleID = std::nullopt,
              const std::optional<std::string>& discCacheKey = std::nullopt);
    // http or https only (anything else throws openFailed): remote disc images through the
    // ranged disc reader, everything else through the HTTP reader built from the profile.
    void openHTTP(const std::string& url, const HeaderMap& extraHeaders = {}, bool isLive = false,
                  std::optional<int64_t> selectTitleID = std::nullopt);
    // A local file (file URL or absolute path) read by FFmpeg's "file" protocol, no provider.
    void openLocal(const std::string& url);
    // Opens the input over a provider (not yet opened; this opens it). `inputFormat` forces
    // a format; null lets FFmpeg probe. A live source skips the duration estimate.
    void openWithProvider(std::shared_ptr<AVIOProvider> provider, const AVInputFormat* inputFormat, bool isLive);
    // Opens over a recognised disc's title reader with the disc's format hint, recording its
    // titles and selected index (what open() does once DiscReader::wrap recognised a disc).
    void openDisc(const DiscInfo& disc, bool isLive = false);

    // Makes the next open read on a timeline whose zero lies at `microseconds` on the
    // container's own timeline, instead of at the container's start: an earlier open's
    // timelineStart() for another open of the same source, or 0 for media that keeps its own
    // timestamps (segments the engine wrote itself). Call before opening.
    void setTimelineStart(int64_t microseconds) { requestedTimelineStart_ = microseconds; }
    // Where this demuxer's timeline starts on the container's own timeline, in microseconds; 0
    // before opening and for a container that reports no start.
    int64_t timelineStart() const { return timelineStart_.load(); }

    // True when the URL's path extension is iso, img or udf, in any case.
    static bool isDiscImageURL(const std::string& url);

    // Makes a blocked or later open, read or seek fail promptly without freeing anything.
    void interrupt();
    // The same until resumeReads(): the read or seek in progress and those after it fail
    // promptly (a seek that a newer one overtakes gives its reads up this way). Only the HTTP
    // reader's waits are cut short; other sources read on to FFmpeg's next check. Any thread.
    void suspendReads();
    // Lifts suspendReads(); the input reads again from where it is next sought to. On the
    // reading thread, before that seek.
    void resumeReads();
    // Interrupts, waits for a pending read to unwind, frees the context, closes the provider.
    // Idempotent; safe on an unopened or failed demuxer. Reads afterwards return nothing.
    void close();

    // State ----------------------------------------------------------------------------------

    // The open input; null before opening and after close(). Read its fields under
    // accessLock() unless on the reading thread.
    AVFormatContext* formatContext() const { return formatContext_.load(); }
    std::mutex& accessLock() const { return accessLock_; }
    // The provider the input reads through; null for a local file.
    std::shared_ptr<AVIOProvider> avioProvider() const;
    int attachedPictureStreamsReclassified() const { return attachedPictureStreamsReclassified_; }
    // The titles of a recognised disc image and the one playing; they outlive close().
    const std::vector<DiscTitle>& discTitles() const { return discTitles_; }
    int64_t selectedDiscTitleIndex() const { return selectedDiscTitleIndex_; }
    // For openers that recognise a disc themselves and then call openWithProvider.
    void setDiscTitles(std::vector<DiscTitle> titles, int64_t selectedIndex);

    // Tracks and metadata (no lock) --------------------------------------------------------

    std::vector<TrackInfo> audioTrackInfos() const;
    std::vector<TrackInfo> subtitleTrackInfos() const;
    std::vector<TitleInfo> discTitleInfos() const;
    // Null without a context or for an index outside the stream list.
    AVStream* stream(int32_t index) const;
    MediaMetadata mediaMetadata() const;
    std::vector<FontAttachment> fontAttachmentInfos() const;
    // The first audio stream, -1 when there is none.
    int32_t firstAudioStreamIndexByType() const;

    // Stream operations (under the lock) -----------------------------------------------------

    bool isVideoStream(int32_t index) const;
    // True without a context, for a bad index, or when the codec is not known.
    bool streamCodecUnresolved(int32_t index) const;
    // Streams outside `keep` are discarded by FFmpeg; the ones in it are delivered.
    void discardAllStreamsExcept(const std::set<int32_t>& keep);
    // Keyframe timestamps of the stream's index, in its time base, in index order.
    std::vector<int64_t> indexedKeyframes(int32_t streamIndex) const;
    // The timeline's zero in the stream's own ticks: what is taken off the stream's container
    // timestamps (its start_time, for one). 0 without the stream.
    int64_t timelineStartTicks(int32_t streamIndex) const;
    // Where the stream starts on the published timeline, in its own ticks; nothing when the
    // container does not say.
    std::optional<int64_t> streamStartTicks(int32_t streamIndex) const;

    // Reading (under the lock) ---------------------------------------------------------------

    // The next packet of any stream; null at the end of input, after close(), or when no
    // packet can be allocated. Throws DemuxerError::readFailed on any other failure.
    DemuxerPacket readPacket();
    // Repositions all streams to the keyframe FFmpeg picks for `seconds` (on the demuxer's
    // timeline) and flushes. A time that is not finite is ignored.
    void seek(double seconds);
    // Repositions to byte `position` of the source and flushes, for formats whose timestamps
    // may jump (MPEG transport and program streams), which resume reading anywhere; false for
    // other formats or when the seek failed.
    bool seekToByte(int64_t position);
    // The same for a place reading goes on from (a producer moved there), rather than one read
    // on the way back to where the reading stands: over http the connection moves there.
    bool seekToByteReadingOnThere(int64_t position);
    // Repositions to the first byte of the keyframe of stream `streamIndex` at or before
    // `seconds` (on the demuxer's timeline) and flushes, for MPEG transport and program streams:
    // they carry no index, and FFmpeg's time seek there lands near the time, on whatever packet
    // lies there, so decoding would begin at the next keyframe after it. Reads back from the
    // target, a little further each time, until a keyframe shows, and never reads a stretch
    // twice. False for other formats, a source that cannot seek, no keyframe within about a
    // minute before the target, or none within `lookBackBytes` of reading, FFmpeg's time seeks
    // included (a recording with one keyframe, or minutes of sound around a few seconds of
    // pictures, would otherwise be read for a minute of media: tens of megabytes over a slow
    // link); the read position is then anywhere, so the caller seeks again.
    static constexpr int64_t kKeyframeLookBackBytes = 24 * 1024 * 1024;
    bool seekToKeyframe(int32_t streamIndex, double seconds, int64_t lookBackBytes = kKeyframeLookBackBytes);
    // Repositions to what FFmpeg picks for `seconds` (on the demuxer's timeline) of one stream
    // (a keyframe of that stream at or before it) and flushes; false when the seek failed.
    bool seekOnStream(int32_t streamIndex, double seconds);
    // The same, but reads of the HTTP reader give up after `timeout` seconds; true when the
    // seek succeeded in time. With other providers the time limit does not apply. False for
    // a time that is not finite.
    bool seekBounded(double seconds, double timeout);

    // Nested opens refused since the process started (diagnostics, tests).
    static int64_t refusedNestedOpens();
    // Whether the source is an HLS playlist: FFmpeg read it as one and asked to open the
    // playlists or segments it names, which were refused. Such a source gives no streams (or no
    // open) here; only the system player plays it. Known once an open has been tried.
    bool isHLSPlaylist() const { return hlsPlaylist_.load(); }
    // Delivery pacing (kilobits per second, 0 = none) that every HTTP reader opened afterwards
    // copies: the facade's test throttle, process-wide.
    static void setSourceThrottleKbpsForTesting(int kbps);
    static int sourceThrottleKbpsForTesting();

private:
    struct LocalFileIO;
    class OpenScope;

    void openWithDiscRecognition(std::shared_ptr<IOReader> reader, const AVInputFormat* inputFormat, bool isLive,
                                 std::optional<int64_t> selectTitleID, const std::optional<std::string>& cacheKey);
    std::optional<DiscInfo> recognizeDisc(const std::shared_ptr<IOReader>& reader, std::optional<int64_t> selectTitleID,
                                          const std::optional<std::string>& cacheKey);
    bool tryRemoteDiscImage(const std::string& url, const HeaderMap& extraHeaders,
                            std::optional<int64_t> selectTitleID);
    void adoptProvider(std::shared_ptr<AVIOProvider> provider);
    void releaseProvider();
    AVFormatContext* allocateContext();
    void openInput(AVFormatContext* context, const AVInputFormat* inputFormat, const char* protocolWhitelist,
                   bool isLive);
    void analyseStreams();
    void reclassifyAttachedPictures(AVFormatContext* context);
    void throwIfClosed() const;
    int seekLocked(double seconds);
    int seekToByteLocked(int64_t position);
    struct KeyframeScan;
    std::optional<int64_t> keyframePositionLocked(int32_t streamIndex, double target, KeyframeScan& scan);
    void fixTimelineStart(const AVFormatContext* context);
    int64_t timelineStartTicks(const AVStream* stream) const;
    TrackInfo trackInfo(const AVStream* stream, int index) const;
    std::vector<TrackInfo> trackInfos(int mediaType) const;
    std::optional<std::vector<uint8_t>> attachedPictureData() const;

    static int interruptCallback(void* opaque);
    static int refuseNestedOpen(AVFormatContext* context, AVIOContext** pb, const char* url, int flags,
                                AVDictionary** options);

    DemuxerOpenProfile openProfile_{};
    NetworkSettings network_{};

    // Written by the opening thread (under accessLock_ once the context exists) and close();
    // read without the lock by the reading thread.
    std::atomic<AVFormatContext*> formatContext_{nullptr};
    mutable std::mutex accessLock_;
    std::unique_ptr<LocalFileIO> localFile_; // under accessLock_

    // The provider and the reader being recognised as a disc, reachable by close() and
    // interrupt() from any thread. Guarded by providerMutex_ (never held across a call out).
    mutable std::mutex providerMutex_;
    std::shared_ptr<AVIOProvider> provider_;
    std::shared_ptr<IOReader> pendingReader_;
    PhaseHandler onNetworkPhaseChanged_;

    // Opens running now (an open calls others: the count nests). close() waits for it to fall
    // to zero before it frees anything an open may still touch. Guarded by openMutex_.
    std::mutex openMutex_;
    std::condition_variable openFinished_;
    int opensInProgress_ = 0;

    std::optional<int64_t> requestedTimelineStart_;
    // Fixed when the open ends; read by any thread afterwards.
    std::atomic<int64_t> timelineStart_{0};

    std::atomic<bool> interrupted_{false};
    std::atomic<bool> readsSuspended_{false};
    std::atomic<bool> hlsPlaylist_{false};
    int attachedPictureStreamsReclassified_ = 0;
    std::vector<DiscTitle> discTitles_;
    int64_t selectedDiscTitleIndex_ = 0;
};

} // namespace brisen
