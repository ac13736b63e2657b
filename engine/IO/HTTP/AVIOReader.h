#pragma once

#include "engine/IO/AVIOContextPtr.h"
#include "engine/IO/AVIOProvider.h"
#include "engine/IO/HTTP/AnswerClock.h"
#include "engine/IO/HTTP/AnswerStart.h"
#include "engine/IO/HTTP/ByteRing.h"
#include "engine/IO/HTTP/DetourBlockCache.h"
#include "engine/IO/HTTP/NetworkPhaseGate.h"
#include "engine/IO/HTTP/ReaderTimings.h"
#include "engine/IO/HTTP/SlowReadDiagnostics.h"
#include "engine/ReaderNetworkPhase.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Net/CurlTransfer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace brisen {

class BlockingRequestRunner;

// The engine's HTTP(S) byte source for FFmpeg: it owns an AVIOContext whose read and seek
// callbacks it serves from the network with ranged requests.
//
// Three ways of serving reads, chosen per read:
// - persistent: one long ranged GET feeds a byte window (at most 16 MiB ahead of the read
//   position, 2 to 6 MiB kept behind it); reads behind the window are served from a small
//   cache of 4 MiB blocks fetched on the side; a connection that ends or stalls is
//   reconnected with back-off until fixed give-up rules say the source is gone;
// - chunk: one ranged GET per chunk (profiles without prefetch);
// - streaming: one plain GET read front to back when no size can be learned. A source found
//   live (readStreamAsLive(): no size, and no length in what it holds) is read on the live road
//   from then on: a download that ends or falls silent is reconnected (a plain GET again: a live
//   server starts it at its edge) with the back-off and give-up rules of a live source, and a
//   source that answers again from its start (its own first bytes, or a new header whose clock
//   is back where the first answer's began: a file made afresh for each request) is a file read
//   to its end.
//
// Reads return a byte count, AVERROR_EOF at the end, or a negative FFmpeg error: -1 (closed,
// read deadline), AVERROR(EIO) (a live source lost, a transport failure), AVERROR(ESPIPE) (the
// bytes at the position need a range request and the server has shown it ignores Range, an
// answer that cannot change), or the FFmpeg HTTP error of the status that made the reader give
// up (403 forbidden, 404/410 not found, ...), so an error page is never handed to FFmpeg as media.
//
// Threads: read/seek come from FFmpeg's reading thread (one at a time); markClosed() from
// any thread, at any time, wakes every wait and pause at once; close() once FFmpeg let go.
// Each connection runs on a thread of its own ("avio.conn"), as do the streaming download
// ("avio.stream") and the blocking requests ("avio.requests"), all joined by close() (and the
// destructor).
class AVIOReader final : public AVIOProvider {
public:
    using HeaderMap = std::map<std::string, std::string>;
    using Clock = std::chrono::steady_clock;
    using PhaseHandler = std::function<void(ReaderNetworkPhase)>;

    static constexpr int kBufferSize = 262144;
    static constexpr int64_t kWindowAhead = 16 * 1024 * 1024;
    static constexpr int64_t kTrimAbove = 6 * 1024 * 1024;
    static constexpr int64_t kKeepBehind = 2 * 1024 * 1024;
    static constexpr int64_t kStreamSuspendAbove = 64 * 1024 * 1024;
    static constexpr int64_t kStreamResumeBelow = 32 * 1024 * 1024;
    static constexpr int64_t kStreamKeepBehind = 1024 * 1024;

    struct Config {
        std::string url;
        HeaderMap extraHeaders;
        int chunkSize = 4 * 1024 * 1024;
        bool prefetchEnabled = true;
        std::optional<int64_t> boundedInitialFetch{};
        bool isLive = false;
        double chunkRequestTimeout = 35.0; // seconds
        int chunkMaxRetries = 3;
        // Delivery pacing in kilobits per second (0 = off); none given: the process-wide test
        // throttle (sourceThrottleKbpsForTesting()) as it stands when the reader is built.
        std::optional<int> throttleKbps{};
        PhaseHandler onNetworkPhaseChanged{};
        ReaderTimings timings{};
        // PEM certificates trusted besides the system's.
        std::string extraCaPem{};
    };

    // The reader a sidecar subtitle file is decoded through.
    static Config sidecarConfig(std::string url, HeaderMap extraHeaders);

    // The process-wide delivery pacing, in kilobits per second (0 = none; a negative value is
    // stored as 0), for tests that need a slow source. Every reader copies it when it is
    // constructed, unless its Config names a rate of its own; a later change does not reach
    // readers already built. Any thread.
    static void setSourceThrottleKbpsForTesting(int kbps);
    static int sourceThrottleKbpsForTesting();

    explicit AVIOReader(Config config);
    ~AVIOReader() override;

    AVIOContext* context() const override { return context_.get(); }
    int64_t cumulativeBytesFetched() const override { return cumulative_.load(); }
    bool isSeekable() const override { return true; }
    // Makes the context and primes one mode. Throws AVIOReaderError only when allocation
    // fails; an unreachable source shows up as failing reads.
    void open() override;
    void markClosed() override;
    void close() override;

    // The source has no size, and the media in it no length: it is a live broadcast, or a file
    // that cannot be told from one before its end. From the next read on, the streaming download
    // is read on the live road (above). Nothing for a reader with a size, or one built live. Any
    // thread.
    void readStreamAsLive();

    // While on, reads serve a few scattered places of a large source at little cost (a scan's
    // samples): a read more than kSampledWaitBytes away from the connection moves it there
    // instead of fetching a block beside it or waiting for the bytes in between, and a read
    // hands FFmpeg what has come instead of waiting for its whole size. Any thread.
    void setSampledReads(bool on) { sampledReads_.store(on); }
    static constexpr int64_t kSampledWaitBytes = 64 * 1024;

    int32_t read(uint8_t* buf, int32_t size);
    int64_t seek(int64_t offset, int32_t whence);

    // Bounds the blocking FFmpeg calls that follow: reads give up (-1) once the steady clock
    // passes `deadline`, and readDeadlineFired() then says so. Nothing lifts it. Wakes a read
    // that is waiting, so a deadline already past takes effect at once.
    void setReadDeadline(std::optional<Clock::time_point> deadline);
    bool readDeadlineFired() const { return readDeadlineFired_.load(); }
    std::optional<Clock::time_point> lastUnplannedReconnectAt() const;
    void setOnNetworkPhaseChanged(PhaseHandler handler);

    // What the reader has learned (diagnostics, tests).
    int64_t fileSize() const { return fileSize_.load(); }
    bool isLive() const { return isLive_; }
    std::optional<std::string> resolvedURL() const;
    int64_t staleGenDroppedBytes() const;
    int64_t windowStart() const;
    int connectionGeneration() const;
    // The HTTP status that made the reader fail for good, if any.
    std::optional<int> failureStatus() const;
    // The source gave an answer that cannot be taken as the resource's bytes (Content-Length
    // fields that disagree, a body in a content coding): every read fails with AVERROR(EPROTO)
    // from then on.
    bool answerRefused() const { return answerRefused_.load(); }

    // Total size from an answer to a request starting at `requestedOffset`: the Content-Range
    // total of a 206, or the length of a 2xx answer to a request from 0.
    static std::optional<int64_t> sizeFromResponse(const plat::CurlTransfer::ResponseHead& head,
                                                   int64_t requestedOffset);
    // Retry-After in seconds (a number; a date counts as 0), clamped to 0 ... 15.
    static double parseRetryAfter(const plat::CurlTransfer::ResponseHead& head);
    // The FFmpeg error for a failing HTTP status (AVERROR_HTTP_FORBIDDEN for 403 ...).
    static int errorForStatus(long status);
    // Unproductive reconnects in a row tolerated for a status.
    static int reconnectLimit(long status, bool anyBytesFetched, const ReaderTimings& timings = {});
    // The pause before a reconnect, in seconds: timings.backoffUnit × 2^min(streak, 4) from a
    // streak of 1, or the server's Retry-After (at most 15 of its seconds, each lasting
    // timings.retryAfterSecond) when longer, capped at timings.backoffCap. With the default
    // timings, streak 1, 2, 3, 4, 5 ... gives 1, 2, 4, 8, 8 ... s, and 15 s at most.
    static double backoffSeconds(int streak, double retryAfter, const ReaderTimings& timings = {});

    static int readCallback(void* opaque, uint8_t* buf, int size);
    static int64_t seekCallback(void* opaque, int64_t offset, int whence);

private:
    struct Connection;
    struct SyncResult;
    struct PersistentRead;
    // What a step of the persistent read loop decided: nothing = go on; a code = end the read
    // with it (the bytes copied so far win over it).
    using ReadEnd = std::optional<int>;
    enum class DetourKind { served, rateLimited, unavailable };
    struct DetourServe {
        DetourKind kind = DetourKind::unavailable;
        int bytes = 0;
        double retryAfter = 0;
    };

    // Where the body of an answer to a request from `offset` starts; a live source has no
    // ranges to honour, so its 200 starts wherever it was asked. A 200 to a request from
    // elsewhere is remembered: the server ignores Range, and will go on doing so.
    AnswerStart answerStart(const plat::CurlTransfer::ResponseHead& head, int64_t offset);
    // Logs an answer whose total differs from the size learned first.
    void noteTotal(const plat::CurlTransfer::ResponseHead& head, int64_t offset);
    // Reading at `offset` needs a range request, and the server is known to ignore Range.
    bool needsIgnoredRange(int64_t offset) const;
    // AVERROR(ESPIPE), logged, when needsIgnoredRange(offset); nothing when it may be asked.
    ReadEnd refuseUnreachableOffset(int64_t offset);

    bool isClosed() const { return closed_.load(); }
    // No request can succeed any more: the source refused us, or answers unframeably.
    bool refusedForGood() const { return failureStatus_.load() != 0 || answerRefused_.load(); }
    // Notes a transfer that ended on an unframeable answer (logged once).
    void noteRefusedAnswer(const plat::CurlTransfer::Result& result);
    bool deadlinePassed() const;
    void reportPhase(ReaderNetworkPhase phase);
    void applyThrottle(int64_t deliveredBytes);
    plat::CurlTransfer::Options transferOptions(std::chrono::milliseconds idle) const;

    // Requests (AVIOReader+Requests.cpp)
    std::string requestTarget() const;
    plat::CurlTransfer::HeaderList headersFor(const std::string& target) const;
    void recordResolvedURL(const std::string& finalUrl);
    void invalidateResolvedURL();
    SyncResult syncRequest(plat::CurlTransfer::Request request, double budgetSeconds, std::size_t limit, bool headOnly);
    // The runner of blocking requests, made on first use; null once the reader is fully closed.
    // Needs runnerMutex_.
    BlockingRequestRunner* runnerLocked();
    std::optional<int64_t> rangeProbeFileSize();
    int64_t headProbeFileSize();

    // Persistent mode (AVIOReader+Persistent.cpp)
    void startPersistentConnection(int64_t start, std::optional<int64_t> bound);
    bool resolveOptimisticOpen();
    bool persistentReceivedResponse(const plat::CurlTransfer::ResponseHead& head, int generation);
    bool appendPersistentData(std::span<const uint8_t> bytes, int generation);
    void persistentConnectionEnded(const plat::CurlTransfer::Result& result, int generation);
    void trimWindowLocked();
    void waitForWindowCopiesLocked(std::unique_lock<std::mutex>& lock);
    void retire(std::shared_ptr<Connection> connection);
    bool waitForFirstBytes();

    // The persistent read loop (AVIOReader+PersistentRead.cpp): one step per pass, chosen by
    // where the position lies against the window.
    int32_t readPersistent(uint8_t* buf, int32_t size);
    ReadEnd persistentStep(PersistentRead& read);
    ReadEnd readBehindWindow(PersistentRead& read, int64_t position);
    ReadEnd retryRateLimitedDetour(PersistentRead& read, int64_t position, double retryAfter);
    void copyFromWindowLocked(PersistentRead& read, int64_t position, std::unique_lock<std::mutex>& lock);
    ReadEnd readPastWindowLocked(PersistentRead& read, int64_t position, std::unique_lock<std::mutex>& lock);
    ReadEnd readFarAhead(PersistentRead& read, int64_t position);
    ReadEnd reconnectEndedConnection(PersistentRead& read, int64_t end, long status, double retryAfter);
    ReadEnd waitForConnectionLocked(PersistentRead& read, int64_t position, std::unique_lock<std::mutex>& lock);
    ReadEnd reconnectStalledConnection(PersistentRead& read, int64_t end);
    ReadEnd reconnectSlowConnection(PersistentRead& read, int64_t at, int64_t brought, double seconds);
    ReadEnd unplannedReconnect(PersistentRead& read, int64_t end, int streak, double retryAfter);
    ReadEnd plannedReconnect(PersistentRead& read, int64_t at);
    void servedDetour(PersistentRead& read, int64_t at, int bytes);
    int giveUpCode(long status);
    void logIfSlow(const PersistentRead& read);
    bool recordReconnectAndShouldGiveUp(long status);
    // Counts a reconnect after an answer of `status` against its streak (rate limits apart from
    // the rest): why the reader gives up, or empty with the streak the back-off is to follow.
    std::string reconnectGiveUpReason(long status, int& streak);
    void backoffBeforeReconnect(int streak, double retryAfter);

    // Detours (AVIOReader+Detour.cpp)
    struct DetourFetch;
    // A read behind the window served from the cached block holding `offset`; a missing block
    // is fetched first only when `allowFetch` says so, and its bytes are served as they arrive.
    DetourServe serveFromDetour(uint8_t* dst, int maxLen, int64_t offset, bool allowFetch);
    DetourServe serveFromFetch(DetourFetch& fetch, uint8_t* dst, int maxLen, int64_t offset);
    // Whether the fetch's answer may be read as the block's bytes (checked once its head is in);
    // a refusal as the serve that reports it.
    std::optional<DetourServe> refuseDetourAnswer(DetourFetch& fetch);
    // Fetches whose answers are complete: whole blocks go to the cache, the rest are dropped.
    void settleDetourFetches();

    // Chunk mode (AVIOReader+Chunk.cpp)
    int32_t readSeekable(uint8_t* buf, int32_t size);
    // A chunk, asked of the source again when an attempt at the remembered final URL fails.
    std::optional<std::vector<uint8_t>> fetchChunk(int64_t offset, int size, long& failedStatus);
    std::optional<std::vector<uint8_t>> fetchChunkAttempt(int64_t offset, int size, bool forceSource,
                                                          long& failedStatus);

    // Streaming mode (AVIOReader.cpp)
    void startStreamingDownload();
    void streamDownload(int generation, plat::CancelToken token);
    // Takes a download's bytes (streamMutex_ held): the first download's head is kept, and a
    // download that reconnected a live stream holds its first bytes back until they show whether
    // the source answered again from its start. False once the download must stop.
    bool takeStreamBytesLocked(std::span<const uint8_t> bytes, int generation);
    void keepStreamHeadLocked(std::span<const uint8_t> bytes);
    void appendStreamBytesLocked(std::span<const uint8_t> bytes);
    // Whether the held bytes start the source over: its own first bytes again, or a new header
    // whose clock is back at the first answer's start. Decided as soon as the bytes allow (or the
    // answer ended); the bytes go on to the buffer the moment they are known not to.
    void judgeHeldStreamBytesLocked(bool answerEnded);
    // The live road of a streaming download that ended (or fell silent, `stalled`) at `offset`:
    // a new download after the back-off, or the give-up's error.
    ReadEnd reconnectLiveStream(int64_t offset, bool stalled);
    void restartStreamingDownload();
    // Drops what lies more than kStreamKeepBehind behind the position (streamMutex_ held).
    void trimStreamLocked();
    int32_t readStreaming(uint8_t* buf, int32_t size);
    // Adds a wait of reading and what the download brought in it to the low-speed stretch;
    // true when a complete stretch brought less than the floor (the stretch starts again).
    bool streamTrickles(Clock::duration waited, int64_t brought);

    // Configuration
    const std::string url_;
    const HeaderMap extraHeaders_;
    const int chunkSize_;
    const bool prefetchEnabled_;
    const std::optional<int64_t> boundedInitialFetch_;
    const bool isLive_;
    const double chunkRequestTimeout_;
    const int chunkMaxRetries_;
    const int throttleKbps_;
    const ReaderTimings timings_;
    const std::string extraCaPem_;

    std::atomic<int64_t> position_{0};
    std::atomic<int64_t> fileSize_{-1};
    std::atomic<int64_t> cumulative_{0};
    std::atomic<int> failureStatus_{0};
    std::atomic<bool> answerRefused_{false};

    mutable std::mutex phaseMutex_;
    PhaseHandler onNetworkPhaseChanged_;
    NetworkPhaseGate networkPhaseGate_; // reading thread only

    mutable std::mutex resolvedMutex_;
    std::optional<std::string> resolvedURL_;

    AVIOContextPtr context_;

    // Chunk mode
    std::mutex bufferMutex_;
    std::vector<uint8_t> currentBuffer_;
    int64_t currentOffset_ = 0;

    // Streaming mode
    std::mutex streamMutex_;
    std::condition_variable streamCond_;
    ByteRing streamBuffer_;
    int64_t streamBytesRead_ = 0;
    bool streamEnded_ = false;
    int streamError_ = 0;
    bool streamStarted_ = false;
    // The reader gave the download up (it trickled below the floor): it stops at its next bytes.
    bool streamAbandoned_ = false;
    // The live road (readStreamAsLive()): set once, from any thread.
    std::atomic<bool> streamLive_{false};
    // Under streamMutex_: the download's number (0 the first, one more per reconnect), the token
    // that ends it, its answer's status and Retry-After, when the first began, the first bytes
    // the source sent (kept from the first download: kStreamHeadBytes, or up to kStreamClockBytes
    // while they may still show the clock the source starts at) and that clock, the bytes a
    // reconnected download holds back until they are judged, and how the source showed that it
    // answered again from its start (its end, then; empty while it has not).
    int streamGeneration_ = 0;
    plat::CancelToken streamToken_;
    long streamStatus_ = 0;
    double streamRetryAfter_ = 0;
    Clock::time_point streamBegan_{};
    std::vector<uint8_t> streamHead_;
    AnswerClock streamHeadClock_;
    bool streamJudging_ = false;
    std::vector<uint8_t> streamHeld_;
    std::string streamStartedOver_;
    static constexpr std::size_t kStreamHeadBytes = 64 * 1024;
    static constexpr std::size_t kStreamClockBytes = 1024 * 1024;
    // How near the first answer's start a later answer's clock is to be to start the source
    // over (seconds; at most half the time since the first answer began, which a live channel's
    // clock has moved on by).
    static constexpr double kStartOverClockTolerance = 0.25;
    // Low-speed rule of the streaming download (reading thread only): time reads waited for it
    // and the bytes it brought meanwhile, since the last judgement.
    Clock::duration streamSlowWaited_{};
    int64_t streamSlowBytes_ = 0;
    std::thread streamThread_;

    // Persistent mode, all under winMutex_
    mutable std::mutex winMutex_;
    std::condition_variable winCond_;
    // Threads waiting on winCond_ for bytes or for room (guarded by winMutex_): the byte path
    // wakes no one when nobody waits, which saves a futex call per chunk.
    int winWaiters_ = 0;
    // The window end (absolute offset) a read waiting for bytes needs before it can finish;
    // 0 when no read waits. The connection wakes it only once its bytes are all there, so a
    // read costs one wake-up rather than one per body chunk.
    int64_t readerWantsEnd_ = 0;
    ByteRing window_;
    // The read loop copies window bytes out (windowCopyOut_), and the connection copies a body
    // chunk into the window's free space (windowCopyIn_), without holding winMutex_; while
    // either is set the window's memory is neither grown, cleared nor released.
    bool windowCopyOut_ = false;
    bool windowCopyIn_ = false;
    int windowCopyWaiters_ = 0;
    int64_t winStart_ = 0;
    bool connEnded_ = false;
    long connStatus_ = 0;
    double connRetryAfter_ = 0;
    int connGeneration_ = 0;
    std::shared_ptr<Connection> activeConn_;
    int64_t staleGenDroppedBytes_ = 0;

    std::mutex retiredMutex_;
    std::vector<std::shared_ptr<Connection>> retired_;

    // Reading thread only
    int unproductiveReconnects_ = 0;
    int64_t bytesAtLastReconnect_ = 0;
    int rateLimitStreak_ = 0;
    int64_t detourRunNextExpected_ = -1;
    int64_t detourRunBytes_ = 0;
    // Low-speed rule: time reads spent waiting for the connection of generation
    // lowSpeedGeneration_, and the bytes it brought meanwhile, since the last judgement.
    int lowSpeedGeneration_ = -1;
    Clock::duration lowSpeedWaited_{};
    int64_t lowSpeedBytes_ = 0;
    // Low-speed stalls in a row (each bringing less than productiveReconnectBytes), and the
    // byte count at the last one. Delivered bytes do not reset the streak, since a trickle
    // delivers some; a stretch at or above the floor does. Past the ladder's limit the reader
    // gives up for good: a trickle would otherwise feed every later read a few bytes.
    int lowSpeedStreak_ = 0;
    int64_t bytesAtLowSpeedStall_ = 0;
    Clock::time_point lowSpeedStreakBegan_{}; // when the first stretch of the streak began
    bool lowSpeedGaveUp_ = false;
    std::atomic<int64_t> lastUnplannedReconnectNs_{0}; // 0 = none

    DetourBlockCache detourCache_;
    // Block requests whose answers are still arriving, or complete but not yet settled.
    std::vector<std::shared_ptr<DetourFetch>> detourFetches_;

    std::mutex throttleMutex_;
    Clock::time_point throttleVClock_{};

    // Cancelled by markClosed(): ends the streaming download and every pause at once.
    plat::CancelToken closeToken_;
    std::atomic<bool> closed_{false};
    // A 200 answered a request from past 0 (never for a live source).
    std::atomic<bool> rangeIgnored_{false};
    std::atomic<int64_t> lastOtherTotal_{-1}; // the last total that differed from fileSize_, logged
    std::atomic<bool> fullyClosed_{false};
    std::atomic<int64_t> readDeadlineNs_; // steady-clock nanoseconds; max = none
    std::atomic<bool> readDeadlineFired_{false};
    std::atomic<bool> sampledReads_{false};

    std::mutex runnerMutex_;
    std::unique_ptr<BlockingRequestRunner> runner_;
};

// Sampled reads (see AVIOReader::setSampledReads) for as long as it lives, when the provider is
// an HTTP reader; nothing otherwise.
class ScopedSampledReads {
public:
    explicit ScopedSampledReads(std::shared_ptr<AVIOProvider> provider)
        : provider_(std::move(provider))
        , reader_(dynamic_cast<AVIOReader*>(provider_.get()))
    {
        if (reader_) reader_->setSampledReads(true);
    }
    ~ScopedSampledReads()
    {
        if (reader_) reader_->setSampledReads(false);
    }
    ScopedSampledReads(const ScopedSampledReads&) = delete;
    ScopedSampledReads& operator=(const ScopedSampledReads&) = delete;

private:
    std::shared_ptr<AVIOProvider> provider_;
    AVIOReader* reader_;
};

} // namespace brisen
