#pragma once

// Drives MP4SegmentMuxer over every packet of a local file, as the producer will: plan, cutter,
// one cut per planned boundary, timestamps shifted so the first keyframe is 0 and rescaled
// into the muxer's time bases.
#include "engine/Video/Muxing/MP4SegmentMuxer.h"
#include "engine/Video/Producer/SegmentPlan.h"
#include "engine/Video/Producer/VODSegmentCutter.h"

#include "tests/engine/Video/MediaInput.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace vezl::test {

struct RemuxResult {
    std::vector<uint8_t> init;
    int initDeliveries = 0;
    std::vector<std::filesystem::path> segments; // staging files, in plan order
    std::vector<brisen::Segment> plan;
    AVRational muxerVideoTimeBase{1, 1};
};

enum class PlanKind { fourSecond, everyKeyframe };

inline std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<brisen::Segment> everyKeyframePlan(const std::vector<int64_t>& keys, AVRational tb, double duration)
{
    std::vector<brisen::Segment> plan;
    const double s = av_q2d(tb);
    for (size_t i = 0; i < keys.size(); ++i) {
        const int64_t end = i + 1 < keys.size() ? keys[i + 1] : keys[0] + int64_t(duration / s);
        plan.push_back({keys[i], end, double(keys[i] - keys[0]) * s, double(end - keys[i]) * s, false});
    }
    return plan;
}

// Matroska leaves the decode time of the first frames of a stream with B-frames unset. The
// producer repairs it; here each missing DTS is the sorted PTS of its position minus the reorder
// delay read from the first packet that has both.
inline void fillMissingDts(std::vector<PacketPtr>& packets, int stream)
{
    std::vector<AVPacket*> video;
    for (auto& p : packets)
        if (p->stream_index == stream) video.push_back(p.get());
    std::vector<int64_t> sorted;
    for (auto* p : video) sorted.push_back(p->pts);
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < video.size(); ++i) {
        if (video[i]->dts == AV_NOPTS_VALUE || video[i]->pts == AV_NOPTS_VALUE) continue;
        const int64_t delay = sorted[i] - video[i]->dts;
        for (size_t j = 0; j < i; ++j)
            if (video[j]->dts == AV_NOPTS_VALUE) video[j]->dts = sorted[j] - delay;
        return;
    }
}

inline RemuxResult remuxFile(const std::filesystem::path& source, const std::filesystem::path& dir, PlanKind kind,
                             const std::function<void(brisen::MP4SegmentMuxer::VideoConfig&)>& configure = {},
                             bool withAudio = true)
{
    using brisen::MP4SegmentMuxer;
    MediaInput in(source);
    const int v = in.best(AVMEDIA_TYPE_VIDEO);
    const int a = withAudio ? in.best(AVMEDIA_TYPE_AUDIO) : -1;
    AVStream* vs = in.stream(v);
    auto packets = in.readAll();
    fillMissingDts(packets, v);

    std::vector<int64_t> keys;
    for (const auto& p : packets)
        if (p->stream_index == v && (p->flags & AV_PKT_FLAG_KEY) && p->pts != AV_NOPTS_VALUE) keys.push_back(p->pts);
    std::sort(keys.begin(), keys.end());
    const double duration = double(in.ctx()->duration) / AV_TIME_BASE;
    RemuxResult result;
    result.plan = kind == PlanKind::fourSecond
        ? brisen::SegmentPlan::buildKeyframeSegmentPlan(keys, vs->time_base, duration)
        : everyKeyframePlan(keys, vs->time_base, duration);
    brisen::VODSegmentCutter cutter;
    for (const auto& s : result.plan) cutter.boundaries.push_back(s.startPts);
    cutter.boundaries.push_back(result.plan.back().endPts);

    auto video = MP4SegmentMuxer::VideoConfig::fromStream(vs);
    if (configure) configure(video);
    std::optional<MP4SegmentMuxer::AudioConfig> audio;
    if (a >= 0) audio = MP4SegmentMuxer::AudioConfig{in.stream(a)->codecpar, in.stream(a)->time_base};
    MP4SegmentMuxer muxer(0, dir, video, audio, 8.0, [&](std::vector<uint8_t> init) {
        result.init = std::move(init);
        ++result.initDeliveries;
    });
    result.muxerVideoTimeBase = muxer.muxerVideoTimeBase();

    // Shifted by the first keyframe's decode time, so decode times start at 0 and a segment's
    // first decode time is its planned start (the reorder delay is constant).
    int64_t shift = keys.front();
    for (const auto& p : packets)
        if (p->stream_index == v && p->pts == keys.front() && p->dts != AV_NOPTS_VALUE) shift = p->dts;
    bool started = false;
    for (auto& p : packets) {
        const bool isVideo = p->stream_index == v;
        if ((!isVideo && p->stream_index != a) || (isVideo && !started && !(p->flags & AV_PKT_FLAG_KEY))) continue;
        started |= isVideo;
        if (!started) continue;
        AVStream* st = in.stream(p->stream_index);
        if (isVideo) {
            const int index = cutter.index(p->pts, p->flags & AV_PKT_FLAG_KEY);
            if (index != muxer.currentSegmentIndex())
                if (auto done = muxer.cutFragmentForNextSegment(index)) result.segments.push_back(done->path);
        }
        const int64_t offset = av_rescale_q(shift, vs->time_base, st->time_base);
        if (p->pts != AV_NOPTS_VALUE) p->pts -= offset;
        if (p->dts != AV_NOPTS_VALUE) p->dts -= offset;
        av_packet_rescale_ts(p.get(), st->time_base, isVideo ? muxer.muxerVideoTimeBase() : muxer.muxerAudioTimeBase());
        p->stream_index = isVideo ? 0 : 1;
        muxer.writePacket(p.get());
    }
    if (auto last = muxer.finalize()) result.segments.push_back(last->path);
    return result;
}

} // namespace vezl::test
