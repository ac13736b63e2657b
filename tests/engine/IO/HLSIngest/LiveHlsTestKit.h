#pragma once
// The live HLS test kit of the ingest tests: a clock whose pauses move time without waiting, the
// fixture's real segments, and a live media playlist served by a loopback TestHttpServer whose
// sliding window moves with that clock (so a stream that refreshes every second plays out in
// milliseconds, and every back-off and poll can be asserted exactly).
#include "engine/IO/HLSIngest/HLSIngestClock.h"
#include "engine/IO/IOReader.h"
#include "tests/support/TestHttpServer.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vezl::test::hls {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// pause() moves the clock forward by the span at once (or refuses when the token is cancelled)
// and records it.
class SteppingIngestClock final : public brisen::HLSIngestClock {
public:
    SteppingIngestClock();
    plat::Clock::TimePoint now() const override;
    bool pause(plat::Clock::Duration span, const plat::CancelToken& token) override;

    void advance(plat::Clock::Duration span);
    // Time moved since construction.
    std::chrono::milliseconds elapsed() const;
    std::vector<std::chrono::milliseconds> pauses() const;

private:
    mutable std::mutex mutex_;
    const plat::Clock::TimePoint start_;
    plat::Clock::TimePoint now_;
    std::vector<std::chrono::milliseconds> pauses_;
};

struct LiveSegment {
    std::string name; // file name, used as the URI
    double duration = 0;
    Bytes bytes;
};

// The 1 s transport-stream pieces of the "hls-ts-live" fixture: prefix "av" (video and audio)
// or "v" (video only), in order, with their durations.
std::vector<LiveSegment> transportSegments(const std::string& prefix);
// The fixture's audio as packed-audio segments of 47 ADTS frames, each behind an ID3v2.4 tag
// whose PRIV timestamp continues from `firstTimestamp90k`.
std::vector<LiveSegment> packedAudioSegments(std::int64_t firstTimestamp90k);
// An ID3v2.4 tag holding one PRIV frame with the transport-stream timestamp.
// An ID3 size: 28 bits in four bytes of seven.
Bytes syncsafe(std::uint32_t v);
Bytes id3TimestampTag(std::int64_t timestamp90k);
Bytes readFile(const std::string& path);

// A live media playlist over `segments`: at clock time t (from the playlist's creation) the
// newest listed segment is initialEdge + floor(t / segment duration), never past the last one,
// and at most `window` segments are listed. Segment i is named by its file name under the
// playlist's folder; its media sequence number is firstSequence + i.
class LiveMediaPlaylist {
public:
    // The packager stops `atSeconds` after the playlist's creation and is back `forSeconds` later
    // (never when none); meanwhile the playlist keeps its last window. Once back, it lists a
    // segment when that one is complete, one segment duration later: the next one, or, when it
    // restarts its numbering as a restarted encoder does, segment 0 again and on from there.
    struct Outage {
        double atSeconds = 0;
        std::optional<double> forSeconds;
        bool restartsNumbering = true;
    };
    struct Options {
        std::string folder = "/live/";
        std::string name = "index.m3u8";
        int window = 5;
        int initialEdge = 4;
        std::int64_t firstSequence = 0;
        bool endList = true;                      // the end-of-list tag once the last segment is listed
        std::optional<double> freezeAfterSeconds; // the window stops moving then
        std::optional<Outage> outage;
        std::set<int> missing; // segments answered with 404
        // AES-128: a new key every `keyEvery` segments (0 = clear), served under /keys/.
        int keyEvery = 0;
        bool explicitIV = false;
    };

    LiveMediaPlaylist(TestHttpServer& server, std::shared_ptr<SteppingIngestClock> clock,
                      std::vector<LiveSegment> segments, Options options);
    LiveMediaPlaylist(TestHttpServer& server, std::shared_ptr<SteppingIngestClock> clock,
                      std::vector<LiveSegment> segments);

    std::string url() const;
    std::string path() const { return state_->options.folder + state_->options.name; }
    std::string segmentPath(int index) const { return state_->options.folder + state_->segments[index].name; }
    std::string keyPath(int keyIndex) const { return State::keyPath(keyIndex); }
    const std::vector<LiveSegment>& segments() const { return state_->segments; }
    // The playlist's text with `edge` as its newest segment.
    std::string text(int edge) const { return state_->text(edge); }
    Bytes key(int keyIndex) const { return State::key(keyIndex); }

private:
    // Shared with the server's handlers, which may still run on its threads while this object
    // goes away before the server.
    struct State {
        std::shared_ptr<SteppingIngestClock> clock;
        std::vector<LiveSegment> segments;
        Options options;
        plat::Clock::TimePoint start;

        int edgeNow() const;
        std::string text(int edge) const;
        Bytes iv(int index) const;
        Bytes served(int index) const;
        static Bytes key(int keyIndex);
        static std::string keyPath(int keyIndex) { return "/keys/k" + std::to_string(keyIndex) + ".bin"; }
    };

    TestHttpServer& server_;
    std::shared_ptr<const State> state_;
};

// Reads a reader through the engine's demuxer to its end, as a player's reading thread would.
struct DemuxedPacket {
    int stream = 0;
    bool isVideo = false;
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    std::int64_t duration = 0;
    double seconds = 0; // pts in seconds
};
struct DemuxRun {
    bool opened = false;
    std::string error; // the open's or a read's failure; empty after a clean end of input
    std::vector<DemuxedPacket> packets;
    int videoStreams = 0;
    int audioStreams = 0;
};
DemuxRun demuxToEnd(std::shared_ptr<brisen::IOReader> reader, const std::optional<std::string>& formatHint);

// Waits until `reader` is gone everywhere, i.e. its ingest loop has returned and let go of it;
// the caller must have dropped its own references (pass the last one in).
bool waitForRelease(std::shared_ptr<brisen::IOReader> reader, std::chrono::milliseconds limit = 10s);

} // namespace vezl::test::hls
