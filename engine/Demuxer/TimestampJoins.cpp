#include "engine/Demuxer/TimestampJoins.h"

#include "engine/Demuxer/Demuxer.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/HTTP/AVIOReader.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

namespace brisen {

namespace {

constexpr int kSamples = 8;
constexpr int kSampleReadLimit = 4000; // packets read at one place before giving up on it
// What a scan keeps of a hostile file: a join per piece, a keyframe per spacing of the running
// timeline. More pieces or keyframes than these is no recording.
constexpr size_t kMaxPieces = 4096;
constexpr size_t kMaxKeyframes = size_t(1) << 20;
constexpr double kKeyframeSpacingSeconds = 0.5;
// What tells a remote source worth sampling (each sample costs a request and a block of the
// reader): the pace of its head (bytes per second of video over this stretch) must make it last
// this much beyond its duration, or the pace of its last bytes differ from the head's by this
// factor (a later recording of another bitrate).
constexpr double kPaceSeconds = 2.0;
constexpr double kOutlastFactor = 1.1;
constexpr double kPaceRatio = 3.0;
// Within the end FFmpeg read on opening, to measure a duration.
constexpr int64_t kTailBytes = 240'000;

int64_t packetTime(const AVPacket* p) { return p->dts != AV_NOPTS_VALUE ? p->dts : p->pts; }

// Ends the reads of a remote source at `deadline`, also one blocked on a server that stopped
// sending: the reader's own patience with a stalled answer runs far past a read's time.
class ReadDeadline {
public:
    ReadDeadline(Demuxer& demuxer, std::chrono::steady_clock::time_point deadline)
        : provider_(demuxer.avioProvider()), reader_(dynamic_cast<AVIOReader*>(provider_.get()))
    {
        if (reader_) reader_->setReadDeadline(deadline);
    }
    ~ReadDeadline()
    {
        if (reader_) reader_->setReadDeadline(std::nullopt);
    }
    ReadDeadline(const ReadDeadline&) = delete;
    ReadDeadline& operator=(const ReadDeadline&) = delete;

private:
    std::shared_ptr<AVIOProvider> provider_;
    AVIOReader* reader_;
};

std::string joinsSeconds(double value);

double secondsSince(std::chrono::steady_clock::time_point began)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

std::chrono::steady_clock::time_point secondsFrom(std::chrono::steady_clock::time_point from, double seconds)
{
    return from +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(std::max(seconds, 0.0)));
}

// Evenly through the file, once more near its end (where FFmpeg read the end it reports), and
// in its last bytes, where a light later recording of a large file lies.
std::vector<int64_t> samplePlaces(int64_t size, int count)
{
    std::vector<int64_t> places;
    for (int i = 0; i < count; ++i) places.push_back(size * i / count);
    places.push_back(size - size / (4 * count));
    const int64_t tail = size - kTailBytes;
    if (tail > places.back()) places.push_back(tail);
    return places;
}

// What the read of a stretch keeps between its packets, and how it takes each: the join lies
// where a stream's clock jumps, and the piece after it continues where the last picture ended.
struct JoinScanner {
    struct Last {
        int64_t time = AV_NOPTS_VALUE; // video ticks, raw
        int64_t duration = 0;
    };
    TimestampJoins& joins;
    const AVFormatContext* ctx;
    int32_t videoIndex;
    bool keepKeyframes;
    std::map<int, Last> last{};
    int64_t pendingJump = AV_NOPTS_VALUE;  // position of the first packet past a join
    int64_t lastVideoEnd = AV_NOPTS_VALUE; // raw, video ticks
    int64_t endPts = AV_NOPTS_VALUE;
    int64_t position = 0; // of the last packet read that had one

    // Why the source is no recording (more joins or keyframes than any has), or nothing.
    std::optional<std::string> take(const AVPacket* packet);
};

std::optional<std::string> JoinScanner::take(const AVPacket* packet)
{
    const AVRational tb = joins.videoTimeBase;
    const double unit = av_q2d(tb);
    // A packet that carries no position was read right after the one before it, as the
    // producers place it.
    if (packet->pos >= 0) position = packet->pos;
    const int index = packet->stream_index;
    const int64_t raw = packetTime(packet);
    if (raw == AV_NOPTS_VALUE || index < 0 || unsigned(index) >= ctx->nb_streams) return std::nullopt;
    const AVStream* st = ctx->streams[index];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO && st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return std::nullopt;
    const int64_t t = av_rescale_q(raw, st->time_base, tb);
    // Compared on the running timeline, so the packets of a join already found run on.
    const int64_t running = joins.runningTime(t, position);
    Last& l = last[index];
    // In doubles: a hostile file's timestamps may lie too far apart for their difference.
    const bool jumped = l.time != AV_NOPTS_VALUE &&
        std::abs((double(running) - double(l.time)) * unit) > TimestampJoins::kJumpSeconds;
    // Packets come out as they complete, not in the order they start: the join lies at the
    // first byte of any stream's packet past it.
    if (jumped) pendingJump = pendingJump == AV_NOPTS_VALUE ? position : std::min(pendingJump, position);
    l.time = running;
    if (index != videoIndex) return std::nullopt;
    if (!jumped && pendingJump != AV_NOPTS_VALUE && lastVideoEnd != AV_NOPTS_VALUE &&
        std::abs((double(running) - double(lastVideoEnd)) * unit) <= TimestampJoins::kJumpSeconds)
        pendingJump = AV_NOPTS_VALUE; // another stream's hiccup, not a join
    const int64_t duration = packet->duration > 0 ? packet->duration : 0;
    if (pendingJump != AV_NOPTS_VALUE && lastVideoEnd != AV_NOPTS_VALUE && running != lastVideoEnd &&
        pendingJump > joins.pieces.back().position) {
        if (joins.pieces.size() >= kMaxPieces) return std::string("too many joins");
        // The new piece continues where the last picture of the previous one ended.
        const int64_t offset = lastVideoEnd - t;
        joins.pieces.push_back({pendingJump, offset, lastVideoEnd});
        for (auto& [stream, record] : last)
            if (stream != videoIndex) record.time = AV_NOPTS_VALUE;
        EngineLog::emit("[HLSRemuxSession] timestamps jump by " +
                            joinsSeconds((double(running) - double(lastVideoEnd)) * unit) + "s at byte " +
                            std::to_string(pendingJump) + "; continuing the timeline across the join",
                        EngineLog::Category::session);
    }
    pendingJump = AV_NOPTS_VALUE;
    const int64_t moved = joins.runningTime(t, position) - t;
    lastVideoEnd = t + moved + duration;
    const int64_t pts = (packet->pts != AV_NOPTS_VALUE ? av_rescale_q(packet->pts, st->time_base, tb) : t) + moved;
    endPts = std::max(endPts == AV_NOPTS_VALUE ? pts : endPts, pts + duration);
    // Kept in rising order: the plan and the restarts' byte seeks need no more than one
    // keyframe per short stretch.
    if (keepKeyframes && (packet->flags & AV_PKT_FLAG_KEY) && packet->pos >= 0 &&
        (joins.keyframes.empty() ||
         (double(pts) - double(joins.keyframes.back().first)) * unit >= kKeyframeSpacingSeconds)) {
        if (joins.keyframes.size() >= kMaxKeyframes) return std::string("too many keyframes");
        joins.keyframes.emplace_back(pts, packet->pos);
    }
    return std::nullopt;
}

std::string joinsSeconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// The pace of the video from byte `at` on (from where the demuxer is when `at` is negative),
// over up to kPaceSeconds of it: bytes per second, nothing when less than `least` seconds could
// be read; and whether its clock jumped meanwhile.
struct Pace {
    std::optional<double> bytesPerSecond;
    bool jumped = false;
};

Pace paceFrom(Demuxer& demuxer, int32_t videoIndex, int64_t at, double least)
{
    Pace pace;
    const AVStream* video = demuxer.stream(videoIndex);
    if (!video || (at >= 0 && !demuxer.seekToByte(at))) return pace;
    int64_t firstPos = -1, lastPos = -1;
    double firstTime = 0, lastTime = 0;
    for (int n = 0; n < kSampleReadLimit && lastTime - firstTime < kPaceSeconds; ++n) {
        DemuxerPacket packet;
        try {
            packet = demuxer.readPacket();
        } catch (const std::exception&) {
            return pace;
        }
        if (!packet) break;
        if (packet->stream_index != videoIndex || packet->pos < 0 || packetTime(packet.get()) == AV_NOPTS_VALUE)
            continue;
        const double t = double(packetTime(packet.get())) * av_q2d(video->time_base);
        if (firstPos >= 0 && std::abs(t - lastTime) > TimestampJoins::kJumpSeconds) {
            pace.jumped = true;
            return pace;
        }
        if (firstPos < 0) {
            firstPos = packet->pos;
            firstTime = t;
        }
        lastPos = packet->pos;
        lastTime = t;
    }
    if (lastTime - firstTime >= least && lastPos > firstPos)
        pace.bytesPerSecond = double(lastPos - firstPos) / (lastTime - firstTime);
    return pace;
}

// Whether a remote source is worth its samples: no duration to measure to; bytes that, at the
// pace of its head, last well beyond the duration (recordings joined after one whose clock ran
// over the same times); or last bytes whose pace is not the head's, or whose clock jumps (a
// later recording of another bitrate, which adds too few or too many bytes for the head's pace
// to show it). Reads on from where the demuxer is, near the head, and the end FFmpeg read on
// opening: what the open fetched already.
bool worthSampling(Demuxer& demuxer, int32_t videoIndex, int64_t size)
{
    const AVFormatContext* ctx = demuxer.formatContext();
    if (ctx->duration <= 0) return true;
    const Pace head = paceFrom(demuxer, videoIndex, -1, kPaceSeconds / 2);
    if (head.jumped) return true;
    if (!head.bytesPerSecond) return false;
    const double headPace = *head.bytesPerSecond;
    if (double(size) / headPace > kOutlastFactor * (double(ctx->duration) / AV_TIME_BASE) + kPaceSeconds) return true;
    // A lighter recording's end holds seconds; a heavier one's may hold too little to tell.
    const Pace tail = paceFrom(demuxer, videoIndex, std::max<int64_t>(size - kTailBytes, 0), kPaceSeconds / 4);
    if (tail.jumped) return true;
    return tail.bytesPerSecond &&
        (*tail.bytesPerSecond > kPaceRatio * headPace || headPace > kPaceRatio * *tail.bytesPerSecond);
}

} // namespace

bool TimestampJoins::durationImplausible(const AVFormatContext* ctx, const AVStream* video)
{
    if (!ctx || !ctx->pb || !video || ctx->duration <= 0) return false;
    // FFmpeg takes an end whose clock lies before the start for a wrap of the clock: the end it
    // reports lies past the clock's wrap. True of every recording joined after one whose clock
    // ran later, and of the few whose own clock wraps.
    if (video->start_time != AV_NOPTS_VALUE && video->duration > 0 && video->pts_wrap_bits > 0 &&
        video->pts_wrap_bits < 63 && video->start_time + video->duration > (int64_t(1) << video->pts_wrap_bits))
        return true;
    // A clock that jumps on by far more than the file holds: the streams whose rate is known
    // would need several times the file's bytes to last that long.
    const int64_t size = avio_size(ctx->pb);
    if (size <= 0) return false;
    double bitsPerSecond = 0;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->bit_rate > 0) bitsPerSecond += double(ctx->streams[i]->codecpar->bit_rate);
    return bitsPerSecond / 8 * (double(ctx->duration) / AV_TIME_BASE) > kImplausibleSizeFactor * double(size);
}

bool TimestampJoins::suspect(Demuxer& demuxer, int32_t videoIndex)
{
    std::vector<Sample> samples;
    return suspect(demuxer, videoIndex, samples);
}

std::optional<TimestampJoins::Sample> TimestampJoins::sampleAt(Demuxer& demuxer, int32_t videoIndex, int64_t at)
{
    const AVStream* video = demuxer.stream(videoIndex);
    if (!video || !demuxer.seekToByte(at)) return std::nullopt;
    for (int n = 0; n < kSampleReadLimit; ++n) {
        DemuxerPacket packet;
        try {
            packet = demuxer.readPacket();
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (!packet) return std::nullopt;
        if (packet->stream_index != videoIndex || packetTime(packet.get()) == AV_NOPTS_VALUE) continue;
        Sample sample;
        sample.at = at;
        sample.position = packet->pos >= 0 ? packet->pos : at;
        sample.ticks = packetTime(packet.get());
        sample.pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : sample.ticks;
        sample.seconds = double(sample.ticks) * av_q2d(video->time_base);
        return sample;
    }
    return std::nullopt;
}

bool TimestampJoins::suspect(Demuxer& demuxer, int32_t videoIndex, std::vector<Sample>& samples)
{
    samples.clear();
    AVFormatContext* ctx = demuxer.formatContext();
    const AVStream* video = demuxer.stream(videoIndex);
    if (!ctx || !ctx->pb || !video) return false;
    if (durationImplausible(ctx, video)) return true;
    const int64_t size = avio_size(ctx->pb);
    if (size <= 0) return false;
    // A local file is sampled whatever its duration (a few seeks on its disk): joined after one
    // whose clock runs over the same times, a recording leaves a duration that looks ordinary.
    if (demuxer.avioProvider() && !worthSampling(demuxer, videoIndex, size)) return false;
    // Each sample of a slow source would otherwise cost a block of megabytes.
    const ScopedSampledReads sampledReads(demuxer.avioProvider());
    for (const int64_t at : samplePlaces(size, kSamples)) {
        if (!demuxer.seekToByte(at)) {
            samples.clear();
            return false;
        }
        if (auto sample = sampleAt(demuxer, videoIndex, at)) samples.push_back(*sample);
    }
    if (samples.size() < 3) return false;
    // Seconds per byte over the whole file, as the samples give it; a step that goes back, or
    // moves on far faster than that, crosses a join.
    const double span = samples.back().seconds - samples.front().seconds;
    const double bytes = double(samples.back().at - samples.front().at);
    for (size_t i = 1; i < samples.size(); ++i) {
        const double step = samples[i].seconds - samples[i - 1].seconds;
        if (step < 0) return true;
        const double expected =
            span > 0 && bytes > 0 ? span * double(samples[i].at - samples[i - 1].at) / bytes : 0;
        if (step > 4 * expected + 60) return true;
    }
    return span <= 0;
}

std::shared_ptr<const TimestampJoins> TimestampJoins::find(Demuxer& demuxer, int32_t videoIndex, double timeoutSeconds)
{
    if (!mayHoldJoins(demuxer.formatContext())) return nullptr;
    // A remote source is sampled first, when what its open fetched calls for it (it then costs
    // less than its whole read), and when suspect read whole if its pace lets the read end
    // within kSuspectRemoteReadSeconds, else its joins are found with small reads.
    const bool remote = demuxer.avioProvider() != nullptr;
    if (remote) {
        const auto began = std::chrono::steady_clock::now();
        std::vector<Sample> samples;
        bool suspected;
        {
            const ReadDeadline bounded(demuxer, secondsFrom(began, timeoutSeconds));
            suspected = suspect(demuxer, videoIndex, samples);
        }
        if (suspected) {
            ReadBounds whole;
            whole.timeoutSeconds = std::min(timeoutSeconds - secondsSince(began), kSuspectRemoteReadSeconds);
            whole.paced = true;
            whole.recentPace = true;
            ReadEnd end = ReadEnd::gaveUp;
            auto joins = read(demuxer, videoIndex, whole, end);
            if (end == ReadEnd::finished) return joins;
            return locate(demuxer, videoIndex, timeoutSeconds - secondsSince(began), std::move(samples));
        }
        // No length to plan on: when the bound cut the samples short, the places they read
        // still give one.
        const AVFormatContext* ctx = demuxer.formatContext();
        if (ctx->duration <= 0 && secondsSince(began) >= timeoutSeconds)
            return locate(demuxer, videoIndex, 0, std::move(samples));
    }
    // Only a read of every byte finds a join whose clock steps back by less than two samples
    // lie apart. It is made when its pace says it ends within a short budget, so an ordinary
    // recording gives no more than that of its start; a larger local file is sampled, and read
    // whole within the scan's bound only when the samples find it suspect.
    ReadBounds unsuspected;
    unsuspected.timeoutSeconds = std::min(timeoutSeconds, kUnsuspectedReadSeconds);
    unsuspected.paced = true;
    ReadEnd end = ReadEnd::gaveUp;
    auto joins = read(demuxer, videoIndex, unsuspected, end);
    if (end == ReadEnd::finished) return joins;
    if (remote || !suspect(demuxer, videoIndex)) return nullptr;
    return scan(demuxer, videoIndex, timeoutSeconds);
}

std::shared_ptr<const TimestampJoins> TimestampJoins::locate(Demuxer& demuxer, int32_t videoIndex, double timeoutSeconds)
{
    return locate(demuxer, videoIndex, timeoutSeconds, {});
}

std::shared_ptr<const TimestampJoins> TimestampJoins::locate(Demuxer& demuxer, int32_t videoIndex,
                                                             double timeoutSeconds, std::vector<Sample> samples)
{
    const AVStream* video = demuxer.stream(videoIndex);
    AVFormatContext* ctx = demuxer.formatContext();
    const int64_t size = ctx && ctx->pb ? avio_size(ctx->pb) : -1;
    if (!video || size <= 0) return nullptr;
    const auto began = std::chrono::steady_clock::now();
    const auto deadline = secondsFrom(began, timeoutSeconds);
    const ReadDeadline bounded(demuxer, deadline);
    const ScopedSampledReads sampledReads(demuxer.avioProvider());
    const auto late = [&] { return std::chrono::steady_clock::now() >= deadline; };
    bool cutOff = false;
    if (samples.empty())
        for (const int64_t at : samplePlaces(size, kSamples)) {
            if (late()) {
                cutOff = true;
                break;
            }
            if (auto sample = sampleAt(demuxer, videoIndex, at)) samples.push_back(*sample);
        }
    if (samples.size() < 2) {
        EngineLog::emit("[HLSRemuxSession] join scan gave up: " + std::to_string(samples.size()) +
                            " samples read in " + joinsSeconds(secondsSince(began)) +
                            "s; planning on the container's timeline",
                        EngineLog::Category::session);
        return nullptr;
    }
    auto joins = std::make_shared<TimestampJoins>();
    joins->videoTimeBase = video->time_base;
    joins->pieces.push_back({0, 0, 0});
    joins->sampled = true;
    if (video->pts_wrap_bits > 0 && video->pts_wrap_bits < 63) joins->wrapTicks = int64_t(1) << video->pts_wrap_bits;
    const double unit = av_q2d(video->time_base);

    // Seconds per byte of the stretches between samples that run on; their middle one stands in
    // for a recording no such stretch shows.
    // FFmpeg maps a later recording's clock either side of its 33-bit wrap, as the packets it
    // read before had it: two samples of one recording may lie a span apart.
    const double wrapSeconds = double(joins->wrapTicks) * unit;
    const auto stepOf = [&](const Sample& a, const Sample& b) {
        double step = b.seconds - a.seconds;
        if (wrapSeconds > 0) step = std::remainder(step, wrapSeconds);
        return step;
    };
    const auto rateOf = [&](const Sample& a, const Sample& b) {
        return b.position > a.position ? stepOf(a, b) / double(b.position - a.position) : 0.0;
    };
    std::vector<double> rates;
    for (size_t i = 1; i < samples.size(); ++i)
        if (stepOf(samples[i - 1], samples[i]) >= 0) rates.push_back(rateOf(samples[i - 1], samples[i]));
    std::sort(rates.begin(), rates.end());
    const double typicalRate = rates.empty() ? 0.0 : rates[rates.size() / 2];
    const auto runsOn = [&](const Sample& a, const Sample& b, double rate) {
        const double step = stepOf(a, b);
        return step >= 0 && step <= 4 * rate * double(std::max<int64_t>(b.position - a.position, 0)) + kJumpSeconds;
    };
    const auto jumpBetween = [&](const Sample& a, const Sample& b) {
        const double step = stepOf(a, b);
        return step < 0 || step > 4 * typicalRate * double(std::max<int64_t>(b.position - a.position, 0)) + 60;
    };
    // A join the bound leaves unplaced: at the later recording's first sample, which continues
    // the earlier one at its pace.
    const auto estimate = [&](const Sample& before, const Sample& after, double rate) {
        if (after.position <= joins->pieces.back().position) return;
        const int64_t from = joins->runningTime(before.ticks, before.position);
        const int64_t start = from + int64_t(rate * double(after.position - before.position) / unit);
        joins->pieces.push_back({after.position, start - after.ticks, start});
        EngineLog::emit("[HLSRemuxSession] timestamps jump by " + joinsSeconds(double(after.ticks - from) * unit) +
                            " s near byte " + std::to_string(after.position) +
                            "; the scan's bound left it unplaced, continuing the timeline there",
                        EngineLog::Category::session);
    };

    std::vector<Sample> places = samples;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (!jumpBetween(samples[i - 1], samples[i])) continue;
        const double rateBefore = i >= 2 && !jumpBetween(samples[i - 2], samples[i - 1])
            ? rateOf(samples[i - 2], samples[i - 1])
            : typicalRate;
        const double rateAfter = i + 1 < samples.size() && !jumpBetween(samples[i], samples[i + 1])
            ? rateOf(samples[i], samples[i + 1])
            : typicalRate;
        Sample first = samples[i - 1], second = samples[i];
        // Halved while the middle runs on from one side and not the other.
        while (!cutOff && second.at - first.at > kPlacingStretchBytes) {
            if (late()) {
                cutOff = true;
                break;
            }
            const auto middle = sampleAt(demuxer, videoIndex, first.at + (second.at - first.at) / 2);
            if (!middle || middle->position >= second.position || middle->position <= first.position) break;
            places.push_back(*middle);
            const bool continuesFirst = runsOn(first, *middle, rateBefore);
            if (continuesFirst == runsOn(*middle, second, rateAfter)) break;
            (continuesFirst ? first : second) = *middle;
        }
        const size_t before = joins->pieces.size();
        if (!cutOff && demuxer.seekToByte(first.at)) {
            JoinScanner scanner{*joins, ctx, videoIndex, false};
            for (;;) {
                if (late()) {
                    cutOff = true;
                    break;
                }
                DemuxerPacket packet;
                try {
                    packet = demuxer.readPacket();
                } catch (const std::exception&) {
                    cutOff = late();
                    break;
                }
                if (!packet) break;
                if (scanner.take(packet.get())) break;
                if (scanner.position > second.position &&
                    (joins->pieces.size() > before || scanner.position > second.position + kPlacingStretchBytes))
                    break;
            }
        }
        if (joins->pieces.size() == before && cutOff) estimate(first, second, rateBefore);
    }

    // The end: the last bytes read, or the last sample at its pace when the bound cut the scan.
    const Sample& lastSample = samples.back();
    int64_t endPts = joins->runningTime(lastSample.pts, lastSample.position) +
        int64_t(typicalRate * double(size - lastSample.position) / unit);
    if (!cutOff && !late() && demuxer.seekToByte(std::max<int64_t>(size - kTailBytes, joins->pieces.back().position))) {
        JoinScanner scanner{*joins, ctx, videoIndex, false};
        for (;;) {
            DemuxerPacket packet;
            try {
                packet = demuxer.readPacket();
            } catch (const std::exception&) {
                break;
            }
            if (!packet || scanner.take(packet.get())) break;
        }
        if (scanner.endPts != AV_NOPTS_VALUE) endPts = scanner.endPts;
    }

    if (late()) cutOff = true;
    // Sampled places and the joins' own starts, rising on the running timeline.
    std::vector<std::pair<int64_t, int64_t>> anchors;
    for (const Sample& place : places)
        anchors.emplace_back(joins->runningTime(place.pts, place.position), place.position);
    for (size_t i = 1; i < joins->pieces.size(); ++i)
        anchors.emplace_back(joins->pieces[i].start, joins->pieces[i].position);
    std::sort(anchors.begin(), anchors.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& anchor : anchors)
        if (joins->keyframes.empty() || anchor.first > joins->keyframes.back().first)
            joins->keyframes.push_back(anchor);
    if (joins->pieces.size() < 2 && !cutOff) return nullptr;
    joins->firstPts = joins->keyframes.front().first;
    joins->endPts = std::max(endPts, joins->keyframes.back().first);
    EngineLog::emit("[HLSRemuxSession] join scan by samples: " + std::to_string(joins->pieces.size()) +
                        " recordings, " + std::to_string(places.size()) + " samples, " +
                        joinsSeconds(double(joins->endPts - joins->firstPts) * unit) + "s in " +
                        joinsSeconds(secondsSince(began)) + "s" + (cutOff ? " (cut off by its bound)" : ""),
                    EngineLog::Category::session);
    return joins;
}

bool TimestampJoins::mayHoldJoins(const AVFormatContext* ctx)
{
    if (!ctx || !ctx->iformat || !(ctx->iformat->flags & AVFMT_TS_DISCONT) || !ctx->pb) return false;
    if (std::strcmp(ctx->iformat->name, "mpegts") != 0 && std::strcmp(ctx->iformat->name, "mpeg") != 0) return false;
    // Bytes that come once, in order, cannot be sampled at other places.
    return avio_size(ctx->pb) > 0;
}

std::shared_ptr<const TimestampJoins> TimestampJoins::scan(Demuxer& demuxer, int32_t videoIndex, double timeoutSeconds)
{
    ReadBounds bounds;
    bounds.timeoutSeconds = timeoutSeconds;
    ReadEnd end = ReadEnd::gaveUp;
    return read(demuxer, videoIndex, bounds, end);
}

std::shared_ptr<const TimestampJoins> TimestampJoins::read(Demuxer& demuxer, int32_t videoIndex,
                                                           const ReadBounds& bounds, ReadEnd& end)
{
    end = ReadEnd::gaveUp;
    const AVStream* video = demuxer.stream(videoIndex);
    AVFormatContext* ctx = demuxer.formatContext();
    if (!video || !ctx || !demuxer.seekToByte(0)) return nullptr;
    const auto began = std::chrono::steady_clock::now();
    const auto deadline = began +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::max(bounds.timeoutSeconds, 0.0)));
    const ReadDeadline bounded(demuxer, deadline);
    const int64_t size = ctx->pb ? avio_size(ctx->pb) : -1;
    const auto giveUp = [&](const std::string& why, int64_t at) -> std::shared_ptr<const TimestampJoins> {
        // A paced read that stops early is no failure: the samples decide instead.
        if (!bounds.paced)
            EngineLog::emit("[HLSRemuxSession] join scan gave up at byte " + std::to_string(at) + " of " +
                                std::to_string(size) + " (" + why + "); planning on the container's timeline",
                            EngineLog::Category::session);
        return nullptr;
    };
    // Whether the read, at the pace it has kept so far, would run past its time; and, for a
    // remote source, at the pace of its last second: the head it reads first may have come with
    // the open, far faster than the link brings the rest.
    auto mark = began;
    int64_t markedAt = 0;
    const auto tooSlow = [&](int64_t at) {
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - began).count();
        if (!bounds.paced || elapsed < kReadPaceSeconds || at <= 0 || size <= 0) return false;
        if (elapsed * double(size) / double(at) > bounds.timeoutSeconds) return true;
        const double stretch = std::chrono::duration<double>(now - mark).count();
        if (!bounds.recentPace || stretch < 1.0) return false;
        const double pace = double(at - markedAt) / stretch;
        mark = now;
        markedAt = at;
        return pace <= 0 || elapsed + double(size - at) / pace > bounds.timeoutSeconds;
    };
    auto joins = std::make_shared<TimestampJoins>();
    joins->videoTimeBase = video->time_base;
    joins->pieces.push_back({0, 0, 0});
    if (video->pts_wrap_bits > 0 && video->pts_wrap_bits < 63) joins->wrapTicks = int64_t(1) << video->pts_wrap_bits;
    JoinScanner scanner{*joins, ctx, videoIndex, true};
    for (;;) {
        // A blocked read ends at the deadline, or at once when the session stops (it interrupts
        // the demuxer).
        if (std::chrono::steady_clock::now() > deadline || tooSlow(scanner.position))
            return giveUp("out of its " + joinsSeconds(bounds.timeoutSeconds) + "s", scanner.position);
        DemuxerPacket packet;
        try {
            packet = demuxer.readPacket();
        } catch (const std::exception& e) {
            return giveUp(e.what(), scanner.position);
        }
        if (!packet) break;
        if (const auto failure = scanner.take(packet.get())) return giveUp(*failure, scanner.position);
    }
    end = ReadEnd::finished;
    if (joins->pieces.size() < 2 || joins->keyframes.empty()) return nullptr;
    joins->firstPts = joins->keyframes.front().first;
    joins->endPts = scanner.endPts;
    return joins;
}

int64_t TimestampJoins::offsetAt(int64_t position) const
{
    const auto after = std::upper_bound(pieces.begin(), pieces.end(), position,
                                        [](int64_t pos, const Piece& p) { return pos < p.position; });
    return after == pieces.begin() ? 0 : std::prev(after)->offset;
}

int64_t TimestampJoins::runningTime(int64_t t, int64_t position) const
{
    const auto after = std::upper_bound(pieces.begin(), pieces.end(), position,
                                        [](int64_t pos, const Piece& p) { return pos < p.position; });
    if (after == pieces.begin()) return t;
    const Piece& piece = *std::prev(after);
    const int64_t running = t + piece.offset;
    if (wrapTicks <= 0) return running;
    // In doubles: a hostile file's timestamps may lie too far apart for their difference.
    const double from = double(running) - double(piece.start);
    if (from > double(wrapTicks) / 2) return running - wrapTicks;
    if (-from > double(wrapTicks) / 2) return running + wrapTicks;
    return running;
}

void TimestampJoins::place(AVPacket* packet, AVRational streamTimeBase, int64_t position) const
{
    if (position < 0 || pieces.size() < 2) return;
    const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (time == AV_NOPTS_VALUE) return;
    const int64_t t = av_rescale_q(time, streamTimeBase, videoTimeBase);
    const int64_t moved = runningTime(t, position) - t;
    if (moved == 0) return;
    const int64_t shift = av_rescale_q(moved, videoTimeBase, streamTimeBase);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
}

std::optional<int64_t> TimestampJoins::positionOf(int64_t pts) const
{
    if (sampled && !keyframes.empty()) {
        // Among sampled places, by the bytes between the two around a time a little earlier: the
        // joins' starts are places too, so the two lie in one recording.
        const int64_t target = pts - int64_t(kSampledLeadSeconds / av_q2d(videoTimeBase));
        // Never earlier than the start of the later recording the time lies in, which is placed
        // where its first packet lies: the lead would only read the recording before it, which
        // over a slow link holds the first picture back by seconds.
        for (size_t i = pieces.size(); i-- > 1;)
            if (pieces[i].start <= pts) {
                if (target <= pieces[i].start) return pieces[i].position;
                break;
            }
        const auto after = std::upper_bound(keyframes.begin(), keyframes.end(), target,
                                            [](int64_t value, const auto& k) { return value < k.first; });
        if (after == keyframes.begin()) return keyframes.front().second;
        const auto& [fromPts, fromPosition] = *std::prev(after);
        if (after == keyframes.end()) return fromPosition;
        const double share = double(target - fromPts) / double(after->first - fromPts);
        return fromPosition + int64_t(share * double(after->second - fromPosition));
    }
    const auto after = std::upper_bound(keyframes.begin(), keyframes.end(), pts,
                                        [](int64_t value, const auto& k) { return value < k.first; });
    if (after == keyframes.begin()) return std::nullopt;
    return std::prev(after)->second;
}

std::vector<int64_t> TimestampJoins::keyframePts() const
{
    std::vector<int64_t> out;
    for (const auto& k : keyframes) out.push_back(k.first);
    return out;
}

} // namespace brisen
