// One whole native-path run over a local file, as a session starts it: the engine's demuxer,
// the segment plan, the codec route, the session's audio selection and audio route, and the
// segment producer writing every segment into a segment cache as fast as it can (the forward
// window covers the whole plan, so nothing paces it). Prints the segment count, the bytes
// stored and the remux time ("transfer: X s"); bench/compare/remux.sh runs ffmpeg beside it.
// usage: bench_remux INPUT CACHE_ROOT
#include "engine/Demuxer/Demuxer.h"
#include "engine/Video/Producer/AudioRoute.h"
#include "engine/Video/Bitstream/CodecRoute.h"
#include "engine/Video/Producer/HLSSegmentProducer.h"
#include "engine/Video/Producer/ProducerConstruction.h"
#include "engine/Video/Muxing/SegmentCache.h"
#include "engine/Video/Producer/SegmentPlan.h"
#include "engine/Video/Producer/SessionAudioSelection.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

using namespace brisen;

namespace {

void configureVideo(ProducerConstruction& session, AVStream* vs)
{
    // Decides from the codec parameters and the Dolby Vision config side data how the video is
    // retagged or rewritten; the fields below copy that decision into the stream config.
    const auto route = CodecRoute::resolve(vs->codecpar, CodecRoute::doviConfigSideData(vs), false, false);
    HLSSegmentProducer::StreamConfig video;
    video.codecpar = OwnedCodecParameters::copying(vs->codecpar);
    video.timeBase = vs->time_base;
    video.codecTagOverride = route.codecTagOverride;
    video.stripDolbyVisionMetadata = route.stripDolbyVisionMetadata;
    video.convertP7ToProfile81 = route.convertP7ToProfile81;
    video.rewriteDoviConfigTo81 = route.rewriteDoviConfigTo81;
    video.sideData = MP4SegmentMuxer::VideoConfig::fromStream(vs).sideData;
    // The session keeps the copied parameters among the ones it owns.
    session.ownedCodecParams.push_back(video.codecpar);
    session.savedVideoConfig = video;
}

void plan(ProducerConstruction& session, AVStream* vs, double duration)
{
    // The keyframe index is read after a bounded seek to the middle of the file, and the demuxer
    // is put back at 0 once the plan exists.
    session.demuxer->seekBounded(0.5 * duration, 10.0);
    const auto keys = session.demuxer->indexedKeyframes(vs->index);
    // A keyframe plan needs at least two keyframes and an index that passes the trust check;
    // otherwise the segments are cut uniformly.
    if (keys.size() >= 2 && SegmentPlan::keyframeIndexIsTrustworthy(keys, vs->time_base, duration, 30.0, 4.0)) {
        session.segmentPlan = SegmentPlan::buildKeyframeSegmentPlan(keys, vs->time_base, duration);
        session.firstKeyframePts = *std::min_element(keys.begin(), keys.end());
    } else {
        // The uniform plan starts at the earliest keyframe. With none indexed it starts at the
        // stream's start time, clamped so that a negative or unset value gives 0.
        const int64_t anchor =
            keys.empty() ? std::max<int64_t>(vs->start_time, 0) : *std::min_element(keys.begin(), keys.end());
        session.segmentPlan = SegmentPlan::buildUniformSegmentPlan(vs->time_base, duration, anchor);
        session.firstKeyframePts = anchor;
    }
    session.demuxer->seek(0.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT CACHE_ROOT\n", argv[0]);
        return 2;
    }
    // Timing starts before the file is opened, so the reported time includes opening, selection
    // and planning.
    const auto start = std::chrono::steady_clock::now();
    auto session = std::make_shared<ProducerConstruction>();
    session->demuxer = std::make_shared<Demuxer>();
    session->demuxer->openLocal(std::filesystem::absolute(argv[1]).string());
    AVFormatContext* in = session->demuxer->formatContext();
    const int v = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVStream* vs = in->streams[v];
    // The container duration is in AV_TIME_BASE units (microseconds), so 5400000000 becomes 5400
    // s.
    const double duration = double(in->duration) / AV_TIME_BASE;
    session->videoStreamIndex = v;
    session->sourceVideoTbSeconds = av_q2d(vs->time_base);
    configureVideo(*session, vs);
    plan(*session, vs, duration);
    const int segments = int(session->segmentPlan.size());
    // A forward window one past the plan lets the producer write every segment without pacing.
    session->forwardWindowSegments = segments + 1;
    // Both count limits are one above the plan and the last limit is 2^40, leaving room for every
    // planned segment.
    session->cache = std::make_shared<SegmentCache>(segments + 1, segments + 1, int64_t(1) << 40, argv[2]);

    auto selection = SessionAudioSelection::run(*session, nullptr, std::nullopt);
    auto codecs = selection.hlsCodecs;
    // No audio stream is passed when the selection chose none (a negative index).
    const AVStream* audio =
        selection.streamIndex >= 0 ? selection.audioSourceDemuxer->stream(selection.streamIndex) : nullptr;
    auto producer = AudioRoute::buildProducerWithAudioCascade(*session, selection.preferBridge, selection.streamCopy,
                                                              selection.streamIndex, audio, codecs);
    producer->start();
    producer->waitUntilFinished(3600);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The audio pipeline prints as none when the session has no description.
    std::printf("segments: %lld of %d planned, %lld bytes, audio %s\n", (long long)session->cache->count(), segments,
                (long long)session->cache->totalBytes(), session->audioPipelineDescription.value_or("none").c_str());
    std::printf("transfer: %.3f s\n", seconds);
    // The exit status is 1 unless every planned segment reached the cache.
    const bool complete = session->cache->count() == segments;
    producer.reset();
    session->cache->close();
    return complete ? 0 : 1;
}
