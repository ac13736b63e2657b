/*
 * Builds the fixtures for live HLS ingest tests: a clock that moves only when told to, and segment
 * lists read from media fixtures or packed from ADTS audio behind ID3 timestamp tags.
 * LiveMediaPlaylist serves a sliding window, its segments and optional AES-128 keys from a
 * TestHttpServer. It computes the live edge from the stepping clock on every playlist request, so
 * a test advances the clock and the next fetch lists more segments. demuxToEnd runs the engine's
 * Demuxer over a reader and records every packet, and waitForRelease checks that no other owner
 * still holds a reader.
 */
#include "tests/engine/IO/HLSIngest/LiveHlsTestKit.h"

#include "engine/Demuxer/Demuxer.h"
#include "engine/Demuxer/DemuxerOpenProfile.h"
#include "tests/support/AesReference.h"
#include "tests/support/MediaFixtures.h"

#include <cmath>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <thread>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

namespace vezl::test::hls {

namespace {

constexpr int kFramesPerPackedSegment = 47;
// Each AAC frame has 1024 samples at 48 kHz; in 90 kHz ticks that is 1024 * 90000 / 48000.
constexpr std::int64_t kTicksPerFrame90k = 1024 * 90000 / 48000; // 1920

// Writes two lower-case hex digits per byte, which is how explicit IVs appear in EXT-X-KEY lines.
std::string hex(const Bytes& bytes)
{
    std::ostringstream out;
    for (auto b : bytes) out << std::hex << std::setw(2) << std::setfill('0') << int(b);
    return out.str();
}

} // namespace

// Splits the low 28 bits into four 7-bit groups, high group first, with the top bit of each byte
// clear; higher bits are dropped. For example, 128 gives 0, 0, 1, 0.
Bytes syncsafe(std::uint32_t v)
{
    return {std::uint8_t((v >> 21) & 0x7F), std::uint8_t((v >> 14) & 0x7F), std::uint8_t((v >> 7) & 0x7F),
            std::uint8_t(v & 0x7F)};
}

// Both start at the real time of construction; afterwards only pause and advance move now_.
SteppingIngestClock::SteppingIngestClock()
    : start_(std::chrono::steady_clock::now())
    , now_(start_)
{
}

plat::Clock::TimePoint SteppingIngestClock::now() const
{
    std::lock_guard guard(mutex_);
    return now_;
}

// Instead of sleeping, pause moves time forward at once and records the span in milliseconds for
// tests to inspect. A cancelled token returns false and leaves time unchanged.
bool SteppingIngestClock::pause(plat::Clock::Duration span, const plat::CancelToken& token)
{
    if (token.isCancelled()) return false;
    std::lock_guard guard(mutex_);
    now_ += span;
    pauses_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(span));
    return true;
}

// Unlike pause, this records nothing in pauses_.
void SteppingIngestClock::advance(plat::Clock::Duration span)
{
    std::lock_guard guard(mutex_);
    now_ += span;
}

std::chrono::milliseconds SteppingIngestClock::elapsed() const
{
    std::lock_guard guard(mutex_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_);
}

std::vector<std::chrono::milliseconds> SteppingIngestClock::pauses() const
{
    std::lock_guard guard(mutex_);
    return pauses_;
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as binary; a file that cannot be opened gives empty bytes.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads <prefix>.m3u8 next to the hls-ts-live fixture. Each non-comment line becomes a segment
// with the most recent EXTINF duration and the bytes of the file it names; stod stops at the
// comma.
std::vector<LiveSegment> transportSegments(const std::string& prefix)
{
    const auto folder = mediaFixture("hls-ts-live").parent_path();
    std::ifstream playlist(folder / (prefix + ".m3u8"));
    std::vector<LiveSegment> out;
    double duration = 0;
    for (std::string line; std::getline(playlist, line);) {
        if (line.rfind("#EXTINF:", 0) == 0)
            duration = std::stod(line.substr(8));
        else if (!line.empty() && line[0] != '#')
            out.push_back({line, duration, readFile((folder / line).string())});
    }
    return out;
}

// The PRIV frame body is the owner text, a zero byte and the timestamp as eight big-endian bytes.
// The frame header is the ID, a syncsafe size and two flag bytes. The tag header is "ID3", version
// 4.0, no flags and the frame's syncsafe size. The 44-character owner gives a 53-byte body, a
// 63-byte frame and a 73-byte tag.
Bytes id3TimestampTag(std::int64_t timestamp90k)
{
    const std::string owner = "com.apple.streaming.transportStreamTimestamp";
    Bytes body(owner.begin(), owner.end());
    body.push_back(0);
    for (int shift = 56; shift >= 0; shift -= 8) body.push_back(std::uint8_t(timestamp90k >> shift));
    Bytes frame = {'P', 'R', 'I', 'V'};
    const auto size = syncsafe(std::uint32_t(body.size()));
    frame.insert(frame.end(), size.begin(), size.end());
    frame.insert(frame.end(), {0, 0});
    frame.insert(frame.end(), body.begin(), body.end());
    Bytes tag = {'I', 'D', '3', 4, 0, 0};
    const auto tagSize = syncsafe(std::uint32_t(frame.size()));
    tag.insert(tag.end(), tagSize.begin(), tagSize.end());
    tag.insert(tag.end(), frame.begin(), frame.end());
    return tag;
}

// Cuts audio.aac into pieces of up to 47 ADTS frames, each behind a timestamp tag for its first
// frame. The second piece is stamped at firstTimestamp90k + 47 * 1920 = firstTimestamp90k + 90240,
// and a full piece lasts 48128 / 48000 s, about 1.0027 s.
std::vector<LiveSegment> packedAudioSegments(std::int64_t firstTimestamp90k)
{
    const Bytes adts = readFile((mediaFixture("hls-ts-live").parent_path() / "audio.aac").string());
    std::vector<LiveSegment> out;
    std::size_t at = 0;
    std::int64_t frames = 0;
    while (at + 7 <= adts.size()) {
        Bytes piece = id3TimestampTag(firstTimestamp90k + frames * kTicksPerFrame90k);
        int count = 0;
        for (; count < kFramesPerPackedSegment && at + 7 <= adts.size(); ++count) {
            // The 13-bit ADTS frame length spans the low 2 bits of byte 3, all of byte 4 and the
            // top 3 bits of byte 5.
            const std::size_t length = ((adts[at + 3] & 0x03) << 11) | (adts[at + 4] << 3) | (adts[at + 5] >> 5);
            if (length < 7 || at + length > adts.size()) break;
            piece.insert(piece.end(), adts.begin() + std::ptrdiff_t(at), adts.begin() + std::ptrdiff_t(at + length));
            at += length;
        }
        // If the first frame is unusable, the loop stops instead of looping forever on the same
        // position.
        if (count == 0) break;
        frames += count;
        out.push_back({"a" + std::to_string(out.size()) + ".aac", count * 1024 / 48000.0, std::move(piece)});
    }
    return out;
}

LiveMediaPlaylist::LiveMediaPlaylist(TestHttpServer& server, std::shared_ptr<SteppingIngestClock> clock,
                                     std::vector<LiveSegment> segments)
    : LiveMediaPlaylist(server, std::move(clock), std::move(segments), Options{})
{
}

// The clock's current time becomes the playlist's start. Each handler captures its own shared
// pointer to the immutable State. The playlist handler recomputes the edge on every request,
// segment handlers answer 404 for indexes in options.missing and otherwise the served bytes, and
// one key is served per keyEvery segments: ten segments with keyEvery 4 give keys 0, 1 and 2.
LiveMediaPlaylist::LiveMediaPlaylist(TestHttpServer& server, std::shared_ptr<SteppingIngestClock> clock,
                                     std::vector<LiveSegment> segments, Options options)
    : server_(server)
{
    const auto start = clock->now();
    state_ = std::make_shared<const State>(State{std::move(clock), std::move(segments), std::move(options), start});
    const auto state = state_;
    server_.handle(path(), [state](const HttpRequestRecord&) {
        return HttpAnswer::bytes(state->text(state->edgeNow()), "application/vnd.apple.mpegurl");
    });
    for (int i = 0; i < int(state->segments.size()); ++i) {
        server_.handle(segmentPath(i), [state, i](const HttpRequestRecord&) {
            if (state->options.missing.count(i)) return HttpAnswer::status(404);
            const Bytes bytes = state->served(i);
            return HttpAnswer::bytes(std::string(bytes.begin(), bytes.end()), "video/mp2t");
        });
    }
    if (state->options.keyEvery > 0)
        for (int k = 0; k * state->options.keyEvery < int(state->segments.size()); ++k) {
            const Bytes bytes = key(k);
            server_.serve(keyPath(k), HttpAnswer::bytes(std::string(bytes.begin(), bytes.end())));
        }
}

std::string LiveMediaPlaylist::url() const { return server_.url(path()); }

// One segment is added per duration of the first segment, and 1e-9 keeps floor from losing a step
// to rounding. From atSeconds the edge holds at stopped. Once forSeconds have passed, segments
// listed since the return either continue from stopped or, when numbering restarts, start again
// from index 0. Without forSeconds the edge stays stopped. With 2 s steps and initialEdge 0, 5 s
// gives edge 2; the edge never passes the last segment.
int LiveMediaPlaylist::State::edgeNow() const
{
    double seconds = std::chrono::duration<double>(clock->now() - start).count();
    if (options.freezeAfterSeconds) seconds = std::min(seconds, *options.freezeAfterSeconds);
    const double step = segments.front().duration;
    const auto steps = [step](double span) { return int(std::floor(span / step + 1e-9)); };
    int edge = options.initialEdge + steps(seconds);
    if (const auto& outage = options.outage; outage && seconds >= outage->atSeconds) {
        const int stopped = options.initialEdge + steps(outage->atSeconds);
        const int listedSinceBack = outage->forSeconds ? steps(seconds - outage->atSeconds - *outage->forSeconds) : 0;
        if (listedSinceBack < 1)
            edge = stopped;
        else
            edge = outage->restartsNumbering ? listedSinceBack - 1 : stopped + listedSinceBack;
    }
    return std::min(edge, int(segments.size()) - 1);
}

Bytes LiveMediaPlaylist::State::key(int keyIndex)
{
    Bytes k(16);
    // Key bytes follow a formula of keyIndex, so each index gives a different key that the
    // handlers and served agree on.
    for (int i = 0; i < 16; ++i) k[i] = std::uint8_t(0x30 + keyIndex * 7 + i * 13);
    return k;
}

Bytes LiveMediaPlaylist::State::iv(int index) const
{
    // Without explicit IVs, segments use the sequence-number IV of firstSequence + index, which is
    // what a client derives when no IV is listed.
    if (!options.explicitIV) return hlsSequenceIv(std::uint64_t(options.firstSequence + index));
    Bytes v(16);
    for (int i = 0; i < 16; ++i) v[i] = std::uint8_t(0xA0 + index * 3 + i);
    return v;
}

Bytes LiveMediaPlaylist::State::served(int index) const
{
    // With keyEvery <= 0 segments are served in the clear; otherwise segment index is encrypted
    // under key index / keyEvery.
    if (options.keyEvery <= 0) return segments[index].bytes;
    return referenceAes128CbcEncrypt(segments[index].bytes, key(index / options.keyEvery), iv(index));
}

std::string LiveMediaPlaylist::State::text(int edge) const
{
    // The window holds at most options.window segments ending at edge; with window 3 and edge 5,
    // it lists segments 3 to 5.
    const int first = std::max(0, edge - options.window + 1);
    double longest = 0;
    for (const auto& s : segments) longest = std::max(longest, s.duration);
    std::ostringstream out;
    // The target duration is the ceiling of the longest segment, and subtracting 1e-6 keeps a
    // duration a hair above a whole number from rounding up: 6.0000001 gives 6, while 6.006 gives
    // 7.
    out << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" << int(std::ceil(longest - 1e-6)) << "\n"
        << "#EXT-X-MEDIA-SEQUENCE:" << options.firstSequence + first << "\n";
    for (int i = first; i <= edge; ++i) {
        // A key line is written at the window's first segment and wherever a new key starts, and
        // before every segment when IVs are explicit, so each segment's IV is stated.
        const bool keyChanges = options.keyEvery > 0 && (i == first || i % options.keyEvery == 0 || options.explicitIV);
        if (keyChanges) {
            out << "#EXT-X-KEY:METHOD=AES-128,URI=\"" << keyPath(i / options.keyEvery) << "\"";
            if (options.explicitIV) out << ",IV=0x" << hex(iv(i));
            out << "\n";
        }
        out << "#EXTINF:" << std::fixed << std::setprecision(6) << segments[i].duration << ",\n"
            << segments[i].name << "\n";
    }
    // ENDLIST appears only once the edge reaches the last segment.
    if (options.endList && edge == int(segments.size()) - 1) out << "#EXT-X-ENDLIST\n";
    return out.str();
}

// An open failure returns at once with opened false and the message in error. Otherwise streams
// are counted by type, and packets are read until a null packet or an exception; pts in seconds is
// NAN when a packet has no pts.
DemuxRun demuxToEnd(std::shared_ptr<brisen::IOReader> reader, const std::optional<std::string>& formatHint)
{
    DemuxRun run;
    brisen::Demuxer demuxer;
    try {
        demuxer.open(std::move(reader), formatHint, brisen::DemuxerOpenProfile::standard(), true);
    } catch (const std::exception& error) {
        run.error = error.what();
        return run;
    }
    run.opened = true;
    AVFormatContext* context = demuxer.formatContext();
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const auto type = context->streams[i]->codecpar->codec_type;
        run.videoStreams += type == AVMEDIA_TYPE_VIDEO;
        run.audioStreams += type == AVMEDIA_TYPE_AUDIO;
    }
    for (;;) {
        try {
            const auto packet = demuxer.readPacket();
            if (!packet) break;
            const AVStream* stream = context->streams[packet->stream_index];
            run.packets.push_back({packet->stream_index, stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO,
                                   packet->pts, packet->dts, packet->duration,
                                   packet->pts == AV_NOPTS_VALUE ? NAN : packet->pts * av_q2d(stream->time_base)});
        } catch (const std::exception& error) {
            run.error = error.what();
            break;
        }
    }
    demuxer.close();
    return run;
}

// The function drops its own reference and polls every 2 ms until every other owner has released
// the reader or the limit passes. If the caller keeps its own copy, the wait runs to the limit and
// returns false.
bool waitForRelease(std::shared_ptr<brisen::IOReader> reader, std::chrono::milliseconds limit)
{
    std::weak_ptr<brisen::IOReader> weak = reader;
    reader.reset();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!weak.expired()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

} // namespace vezl::test::hls
