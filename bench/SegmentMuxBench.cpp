// Remuxes every packet of a file into fragmented-MP4 segments: the engine's demuxer feeding
// MP4SegmentMuxer, nothing else (no server, no producer): a 4-second plan from the keyframes (uniform when the index cannot be
// trusted), a cut at each planned boundary, every packet written once. Prints the segment count,
// the bytes written and the remux time; the comparison script runs ffmpeg's HLS muxer beside it.
// usage: bench_segment_mux INPUT OUTPUT_DIR
#include "engine/Demuxer/Demuxer.h"
#include "engine/Demuxer/DemuxerPacket.h"
#include "engine/Video/Muxing/MP4SegmentMuxer.h"
#include "engine/Video/Producer/SegmentPlan.h"
#include "engine/Video/Producer/VODSegmentCutter.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

using namespace brisen;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    Demuxer demuxer;
    demuxer.openLocal(std::filesystem::absolute(argv[1]).string());
    AVFormatContext* in = demuxer.formatContext();
    const int v = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int a = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, v, nullptr, 0);
    demuxer.discardAllStreamsExcept({v, a});
    AVStream* vs = in->streams[v];
    const double duration = double(in->duration) / AV_TIME_BASE;
    const auto keys = demuxer.indexedKeyframes(v);
    const bool trusted = SegmentPlan::keyframeIndexIsTrustworthy(keys, vs->time_base, duration, 30.0, 4.0);
    const int64_t first = keys.empty() ? vs->start_time : *std::min_element(keys.begin(), keys.end());
    const auto plan = trusted ? SegmentPlan::buildKeyframeSegmentPlan(keys, vs->time_base, duration)
                              : SegmentPlan::buildUniformSegmentPlan(vs->time_base, duration, first);
    VODSegmentCutter cutter;
    for (const auto& s : plan) cutter.boundaries.push_back(s.startPts);
    cutter.boundaries.push_back(plan.back().endPts);

    const std::filesystem::path dir = argv[2];
    size_t initBytes = 0;
    std::optional<MP4SegmentMuxer::AudioConfig> audio;
    if (a >= 0) audio = MP4SegmentMuxer::AudioConfig{in->streams[a]->codecpar, in->streams[a]->time_base};
    auto video = MP4SegmentMuxer::VideoConfig::fromStream(vs);
    video.codecTagOverride = vs->codecpar->codec_id == AV_CODEC_ID_HEVC ? "hvc1" : std::optional<std::string>();
    MP4SegmentMuxer muxer(0, dir, video, audio, 8.0, [&](std::vector<uint8_t> init) {
        initBytes = init.size();
        std::ofstream(dir / "init.mp4", std::ios::binary)
            .write(reinterpret_cast<const char*>(init.data()), std::streamsize(init.size()));
    });

    int segments = 0;
    int64_t bytes = 0;
    const auto adopt = [&](const std::optional<MP4SegmentMuxer::FinishedSegment>& done, int index) {
        if (!done) return;
        std::filesystem::rename(done->path, dir / ("seg-" + std::to_string(index) + ".m4s"));
        ++segments;
        bytes += done->bytesWritten;
    };
    const AVRational audioTb = a >= 0 ? in->streams[a]->time_base : AVRational{1, 1};
    int64_t videoShift = AV_NOPTS_VALUE, audioShift = 0;
    bool started = false;
    const auto write = [&](AVPacket* p) {
        const bool isVideo = p->stream_index == v;
        if ((!isVideo && p->stream_index != a) || (!started && !(isVideo && (p->flags & AV_PKT_FLAG_KEY)))) return;
        started = true;
        if (isVideo) {
            const int index = cutter.index(p->pts, p->flags & AV_PKT_FLAG_KEY);
            if (index != muxer.currentSegmentIndex()) {
                const int finishing = muxer.currentSegmentIndex();
                adopt(muxer.cutFragmentForNextSegment(index), finishing);
            }
        }
        const int64_t shift = isVideo ? videoShift : audioShift;
        if (p->pts != AV_NOPTS_VALUE) p->pts -= shift;
        if (p->dts != AV_NOPTS_VALUE) p->dts -= shift;
        av_packet_rescale_ts(p, isVideo ? vs->time_base : audioTb,
                             isVideo ? muxer.muxerVideoTimeBase() : muxer.muxerAudioTimeBase());
        p->stream_index = isVideo ? 0 : 1;
        muxer.writePacket(p);
    };
    // Matroska leaves the decode time of the first frames of a stream with B-frames unset. As the
    // producer does, hold the first packets (a window deeper than any reorder delay), give each
    // missing DTS the PTS of its rank minus the reorder delay seen on the first packet that has
    // one, and shift everything by the first keyframe's decode time.
    constexpr size_t kRepairWindow = 32;
    std::vector<DemuxerPacket> held;
    size_t heldVideo = 0;
    const auto repairAndFlush = [&] {
        std::vector<AVPacket*> video;
        for (auto& h : held)
            if (h->stream_index == v) video.push_back(h.get());
        std::vector<int64_t> ranks;
        for (auto* q : video) ranks.push_back(q->pts);
        std::sort(ranks.begin(), ranks.end());
        for (size_t i = 0; i < video.size(); ++i) {
            if (video[i]->dts == AV_NOPTS_VALUE) continue;
            const int64_t delay = ranks[i] - video[i]->dts;
            for (size_t j = 0; j < i; ++j) video[j]->dts = ranks[j] - delay;
            break;
        }
        videoShift = video.empty() || video[0]->dts == AV_NOPTS_VALUE ? first : video[0]->dts;
        audioShift = av_rescale_q(videoShift, vs->time_base, audioTb);
        for (auto& h : held) write(h.get());
        held.clear();
    };
    while (DemuxerPacket p = demuxer.readPacket()) {
        if (videoShift == AV_NOPTS_VALUE) {
            heldVideo += p->stream_index == v;
            held.push_back(std::move(p));
            if (heldVideo >= kRepairWindow) repairAndFlush();
            continue;
        }
        write(p.get());
    }
    if (videoShift == AV_NOPTS_VALUE) repairAndFlush();
    const int last = muxer.currentSegmentIndex();
    adopt(muxer.finalize(), last);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("plan: %zu segments (%s), written: %d segments, %lld bytes + %zu init bytes\n", plan.size(),
                trusted ? "keyframe index" : "uniform", segments, static_cast<long long>(bytes), initBytes);
    std::printf("transfer: %.3f s\n", seconds);
    return segments > 0 ? 0 : 1;
}
