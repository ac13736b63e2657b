#pragma once
// HLSLiveIngestReader: a forward-only byte source over a live HLS stream. It fetches the
// playlists, segments and AES-128 keys itself and hands the demuxer the clear bytes of the
// segments, one after another in playlist order, through a bounded blocking ByteFIFO. The
// demuxer opens it as a custom source (CustomIOReaderBridge) with the format hint it publishes
// ("mpegts"); it cannot seek, so the stream starts near the live edge and grows while it lives.
//
// The ingest starts lazily, on the first read() or resolveSegmentFormatHint(), on a thread of its
// own ("hls.ingest", or "hls.ingest.aud" for a companion) that keeps the reader alive until its
// loop returns: it resolves a master playlist to its highest-bandwidth variant (and, when that
// variant's audio is a separate rendition, creates a companion reader in role companionAudio over
// it), joins a few segments behind the live edge, refreshes the media playlist, fetches, decrypts
// and classifies segments and feeds the FIFO. It ends at the end of the list (the FIFO finishes: reads drain, then 0), on a
// failure (stored as terminalError(), logged, the FIFO cancelled: reads give -1 at once), or
// quietly on close(), cancel() (at its next segment write) or a refused FIFO write.
//
// Threads: read() on the demuxer's reading thread; resolveSegmentFormatHint() on whichever thread
// starts the remux session (it blocks up to the timings' format wait); close() and cancel() from
// any thread, at any time, returning at once; the queries from any thread. No two locks of a
// reader are ever held together, and no lock of a main reader while its companion is closed.
//
// Owners hold readers by shared_ptr; the main reader owns its companion and closes it with itself.
// Destroying a reader does nothing beyond releasing it (a running loop holds its own reference).
#include "engine/IO/HLSIngest/ByteFIFO.h"
#include "engine/IO/HLSIngest/HLSIngestClock.h"
#include "engine/IO/HLSIngest/HLSIngestError.h"
#include "engine/IO/HLSIngest/HLSIngestTimings.h"
#include "engine/IO/HLSIngest/HLSLiveFetcher.h"
#include "engine/IO/HLSIngest/HLSMediaPlaylist.h"
#include "engine/IO/HLSIngest/HLSPlaylistTracker.h"
#include "engine/IO/HLSIngest/LiveIngestRole.h"
#include "engine/IO/HLSIngest/LiveSegmentFormatHint.h"
#include "engine/IO/IOReader.h"
#include "engine/IO/LiveIngestSourceInfo.h"
#include "platform/Dispatch/CancelToken.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brisen {

class HLSLiveIngestReader final : public IOReader,
                                  public LiveIngestSourceInfo,
                                  public std::enable_shared_from_this<HLSLiveIngestReader> {
public:
    using Role = LiveIngestRole;

    struct Configuration {
        HLSIngestTimings timings;
        std::shared_ptr<HLSIngestClock> clock; // null: the machine's steady clock
        std::string extraCaPem;                // PEM certificates trusted besides the system's
    };

    // A reader in role mainVideo over `playlistURL` (a master or a media playlist). Nothing is
    // fetched until the first read.
    static std::shared_ptr<HLSLiveIngestReader> make(std::string playlistURL, Configuration configuration = {});
    ~HLSLiveIngestReader() override;

    // IOReader. read(): bytes copied, 0 at the end of the list, -1 once closed, cancelled or
    // failed (also for a null buffer or a size below 1, which start nothing). seek(): -1 always,
    // the size query included. close(): stops the ingest, the companion and every wait; may be
    // called more than once. cancel(): fails blocked and later reads; the loop ends at its next
    // segment write. makeIndependentReader(): null, the stream cannot be read twice.
    int32_t read(uint8_t* buffer, int32_t size) override;
    int64_t seek(int64_t offset, int32_t whence) override;
    void close() override;
    void cancel() override;
    std::shared_ptr<IOReader> makeIndependentReader() override { return nullptr; }

    const std::string& playlistURL() const { return playlistURL_; }
    Role role() const { return role_; }
    // The error that ended the ingest, for the host; none while it runs or after a quiet end.
    std::optional<HLSIngestError> terminalError() const;

    // LiveIngestSourceInfo.
    std::optional<double> upstreamTargetDuration() const override;
    std::shared_ptr<IOReader> companionAudioReader() const override;
    // Starts the ingest and waits until the first segment is classified, the loop ended, the
    // reader was closed, or the format wait ran out; the hint published by then, or none.
    std::optional<std::string> resolveSegmentFormatHint() override;
    std::optional<int64_t> packedAudioTimestampOffset90k() const override;

private:
    struct ResolvedMedia {
        std::string url;                          // the media playlist followed for the whole run
        std::optional<HLSMediaPlaylist> playlist; // the first fetch, when it already was one
    };
    struct IngestRun; // the loop's own state (HLSLiveIngestReader+Loop.cpp)

    HLSLiveIngestReader(std::string playlistURL, Role role, Configuration configuration);
    static std::shared_ptr<HLSLiveIngestReader> make(std::string playlistURL, Role role,
                                                     const Configuration& configuration);

    void startIfNeeded();
    void installCompanion(std::shared_ptr<HLSLiveIngestReader> companion);
    void publishSegmentFormat(const LiveSegmentFormatHint& format);
    void settleFormat();

    // The ingest thread's body and its steps (HLSLiveIngestReader+Loop.cpp).
    void runIngest();
    void ingest();
    void endOnError(const HLSIngestError& error);
    void endOnTransportError(const std::string& description);
    ResolvedMedia resolveMediaPlaylistURL();
    void resolveCompanion(const HLSMasterPlaylist& master, const std::string& group, const std::string& baseURL);
    HLSMediaPlaylist refreshMediaPlaylist(const std::string& url);
    void checkPlaylist(const HLSMediaPlaylist& playlist, IngestRun& run);
    bool isStalled(const HLSMediaPlaylist& playlist, const IngestRun& run) const;
    bool handleSegment(const HLSMediaSegment& segment, IngestRun& run);
    std::vector<std::uint8_t> decryptSegment(const std::vector<std::uint8_t>& ciphertext, const HLSSegmentCrypt& crypt,
                                             const std::string& playlistURL);
    void classifyFirstSegment(const std::vector<std::uint8_t>& clearBytes);

    // Fixed at construction.
    const std::string playlistURL_;
    const Role role_;
    const Configuration configuration_;
    const std::shared_ptr<HLSIngestClock> clock_;
    const plat::CancelToken ingestToken_; // cancelled by close(): ends requests and pauses
    ByteFIFO fifo_;
    HLSLiveFetcher fetcher_; // touched by the ingest thread; invalidate() from anywhere

    // Guarded by startLock_.
    mutable std::mutex startLock_;
    std::thread ingestThread_;
    bool started_ = false;
    bool closed_ = false;
    std::optional<HLSIngestError> terminalError_;
    std::optional<double> upstreamTargetDuration_;
    std::shared_ptr<HLSLiveIngestReader> companionAudioReader_;
    std::optional<std::string> segmentFormatHint_;
    std::optional<int64_t> packedAudioTimestampOffset90k_;

    // Guarded by formatMutex_: the format question is settled (published, loop ended, closed).
    std::mutex formatMutex_;
    std::condition_variable formatCondition_;
    bool formatResolved_ = false;
};

} // namespace brisen
