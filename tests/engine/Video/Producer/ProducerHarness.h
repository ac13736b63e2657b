/*
 * Builds a producer session in a fixed order: the constructor opens a demuxer with any open
 * profile and reader timings, creates the ProducerConstruction and SegmentCache, then calls
 * planAndConfigureVideo and only after it selectAudioAndBuild, which is the step that creates the
 * producer. runToEnd can only follow a finished constructor, since it hooks and starts that
 * producer and blocks until its pump reports an exit reason. concatenated and single read the
 * stored init and segments back out of the cache into files. probeExtents reads a file through
 * MediaInput, and decodeErrors and runCommand inspect files through the ffmpeg command-line tools.
 */
#pragma once

// Builds what a session start hands the segment producer, from a real source: the demuxer, the
// session's own timeline and plan (VODTimeline), the video
// configuration, the audio selection and the audio route through ProducerConstruction. Then
// inspects what the producer stored with the ffmpeg command-line tools.
#include "engine/Demuxer/Demuxer.h"
#include "engine/Diagnostics/PacketBalanceTracker.h"
#include "engine/Video/Producer/AudioRoute.h"
#include "engine/Video/Bitstream/CodecRoute.h"
#include "engine/Video/Producer/HLSSegmentProducer.h"
#include "engine/Video/Producer/ProducerConstruction.h"
#include "engine/Video/Muxing/SegmentCache.h"
#include "engine/Video/Producer/SegmentPlan.h"
#include "engine/Video/Producer/SessionAudioSelection.h"
#include "engine/Video/Producer/VODTimeline.h"

#include "tests/engine/Video/MediaInput.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vezl::test {

namespace fs = std::filesystem;

struct CommandResult {
    int status = -1;
    std::string output; // standard output and standard error together
};

// The command runs through the shell with " 2>&1" appended, so its error output lands in `output`
// too. `status` is pclose's raw wait status, so 0 means a clean exit; if popen fails, status stays
// -1 and output stays empty.
inline CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    result.status = pclose(pipe);
    return result;
}

// Wraps the path in single quotes so that spaces in temporary paths survive the shell.
inline std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

struct SessionOptions {
    std::optional<int32_t> audioOverride;
    brisen::AudioBridgeMode bridgeMode = brisen::AudioBridgeMode::lossless;
    int forwardWindow = 1000; // effectively no back-pressure
    int backwardWindow = 1000;
    brisen::ProducerTimings timings{};
    int baseIndex = 0;
    bool isLive = false;
    std::optional<brisen::DemuxerOpenProfile> openProfile;
    std::optional<brisen::ReaderTimings> readerTimings;
};

// One session's worth of producer inputs over a local file or URL, with a cache in its own
// folder that the fixture removes.
class ProducerSession {
public:
    // Settings go onto the demuxer before open is called. The cache is built from the same
    // forwardWindow that the construction is given.
    ProducerSession(const std::string& source, const fs::path& cacheRoot, SessionOptions options = {})
        : options_(options)
    {
        session = std::make_shared<brisen::ProducerConstruction>();
        session->timings = options.timings;
        session->audioBridgeMode = options.bridgeMode;
        session->forwardWindowSegments = options.forwardWindow;
        session->isLiveSession = options.isLive;
        auto demuxer = std::make_shared<brisen::Demuxer>();
        if (options.openProfile) demuxer->setOpenProfile(*options.openProfile);
        if (options.readerTimings)
            demuxer->setNetworkSettings(brisen::Demuxer::NetworkSettings{*options.readerTimings, {}, {}});
        demuxer->open(source, {}, options.isLive);
        session->demuxer = demuxer;
        session->cache = std::make_shared<brisen::SegmentCache>(options.forwardWindow, options.backwardWindow,
                                                                int64_t(1) << 31, cacheRoot);
        planAndConfigureVideo();
        selectAudioAndBuild();
    }

    void planAndConfigureVideo()
    {
        AVFormatContext* ctx = session->demuxer->formatContext();
        // A negative result means there is no video stream; ASSERT_GE then returns only from this
        // method, and the constructor goes on to selectAudioAndBuild.
        const int v = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        ASSERT_GE(v, 0);
        AVStream* vs = ctx->streams[v];
        videoTimeBase = vs->time_base;
        // Only the VOD path below reads durationSeconds.
        durationSeconds = double(ctx->duration) / AV_TIME_BASE;
        session->videoStreamIndex = v;
        session->sourceVideoTbSeconds = av_q2d(vs->time_base);
        configureVideo(vs);
        // A live session returns here with `plan` left empty, so concatenated() writes only the
        // init for it; live tests read segments through the cache instead.
        if (options_.isLive) return;
        auto timeline = brisen::VODTimeline::build(*session->demuxer, v, durationSeconds, 10.0, 30.0);
        plan = timeline.plan;
        session->firstKeyframePts = timeline.firstKeyframePts;
        session->segmentPlan = plan;
        session->initialProducerBaseIndex = options_.baseIndex;
        // The owner positions the demuxer at the run's first segment; the producer never seeks.
        const bool inside = options_.baseIndex > 0 && size_t(options_.baseIndex) < plan.size();
        session->demuxer->seek(
            inside ? double(plan[size_t(options_.baseIndex)].startPts) * av_q2d(vs->time_base)
                   : brisen::VODTimeline::headSeekSeconds(double(timeline.firstKeyframePts) * av_q2d(vs->time_base)));
    }

    void configureVideo(AVStream* vs)
    {
        brisen::HLSSegmentProducer::StreamConfig video;
        video.codecpar = brisen::OwnedCodecParameters::copying(vs->codecpar);
        video.timeBase = vs->time_base;
        const auto route =
            brisen::CodecRoute::resolve(vs->codecpar, brisen::CodecRoute::doviConfigSideData(vs), false, false);
        video.codecTagOverride = route.codecTagOverride;
        video.stripDolbyVisionMetadata = route.stripDolbyVisionMetadata;
        video.convertP7ToProfile81 = route.convertP7ToProfile81;
        video.rewriteDoviConfigTo81 = route.rewriteDoviConfigTo81;
        video.sideData = brisen::MP4SegmentMuxer::VideoConfig::fromStream(vs).sideData;
        session->ownedCodecParams.push_back(video.codecpar);
        session->savedVideoConfig = video;
        const AVRational fr = vs->avg_frame_rate;
        // This is one frame's length in time-base units: at 25/1 fps and 1/90000 it is 1 * 90000 /
        // (25 * 1) = 3600, and at 1/1000 it is 40. The value is clamped to at least 1 and left
        // unset when the frame rate or time-base numerator is not positive.
        if (fr.num > 0 && fr.den > 0 && vs->time_base.num > 0)
            session->videoFallbackDurationPts =
                std::max<int64_t>(1, int64_t(fr.den) * vs->time_base.den / (int64_t(fr.num) * vs->time_base.num));
    }

    void selectAudioAndBuild()
    {
        auto selection = brisen::SessionAudioSelection::run(*session, nullptr, options_.audioOverride);
        audioCodecs = selection.hlsCodecs;
        // A negative streamIndex means no audio was selected, and the cascade is then given a null
        // stream.
        const AVStream* stream =
            selection.streamIndex >= 0 ? selection.audioSourceDemuxer->stream(selection.streamIndex) : nullptr;
        producer = brisen::AudioRoute::buildProducerWithAudioCascade(
            *session, selection.preferBridge, selection.streamCopy, selection.streamIndex, stream, audioCodecs);
        // The active audio index is recorded only when building the producer left an audio
        // configuration on the session.
        if (session->savedAudioConfig) session->activeAudioSourceStreamIndex = selection.streamIndex;
    }

    // Runs the producer to its end; the reason it gave.
    brisen::HLSSegmentProducer::PumpExitReason runToEnd(double timeoutSeconds = 120)
    {
        // The state is shared with the callback, so it stays alive if the wait times out and the
        // pump finishes after runToEnd has returned.
        struct State {
            std::mutex m;
            std::condition_variable cv;
            std::optional<brisen::HLSSegmentProducer::PumpExitReason> reason;
        };
        auto state = std::make_shared<State>();
        // The hook is set before start() so an exit that comes at once is not missed; it replaces
        // any earlier onPumpFinished.
        producer->onPumpFinished = [state](brisen::HLSSegmentProducer::PumpExitReason r) {
            std::lock_guard g(state->m);
            state->reason = r;
            state->cv.notify_all();
        };
        producer->start();
        std::unique_lock lock(state->m);
        // The predicate guards against spurious wakeups; on timeout, `reason` is simply still
        // empty.
        state->cv.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                           [&] { return state->reason.has_value(); });
        // A run that never reported in time comes back as a muxerFailed reason, so a hung pump
        // reads as a failure rather than as a clean end.
        return state->reason.value_or(
            brisen::HLSSegmentProducer::PumpExitReason{brisen::HLSSegmentProducer::PumpExitKind::muxerFailed, -999});
    }

    // init + every stored segment from `first`, concatenated into one file.
    fs::path concatenated(const fs::path& out, int first = 0) const
    {
        std::ofstream file(out, std::ios::binary);
        // This always uses init version 0, unlike writeStoredRun, which picks the init of its
        // first segment. Indices missing from the cache are skipped without notice.
        const auto init = session->cache->initData(0);
        if (init) file << *init;
        for (int i = first; i < int(plan.size()); ++i)
            if (auto bytes = session->cache->peek(i)) file << *bytes;
        return out;
    }

    // init + one segment.
    fs::path single(const fs::path& out, int index) const
    {
        std::ofstream file(out, std::ios::binary);
        // A missing init or segment just leaves the file shorter; nothing reports it.
        if (auto init = session->cache->initData(0)) file << *init;
        if (auto bytes = session->cache->peek(index)) file << *bytes;
        return out;
    }

    std::shared_ptr<brisen::ProducerConstruction> session;
    std::shared_ptr<brisen::HLSSegmentProducer> producer;
    std::vector<brisen::Segment> plan;
    // It stays {1, 1} when no video stream was found.
    AVRational videoTimeBase{1, 1};
    double durationSeconds = 0;
    std::optional<std::string> audioCodecs;

private:
    SessionOptions options_;
};

// Presentation extent per stream of a file: first PTS, end (PTS + duration) of the last, in
// seconds, from ffprobe.
struct StreamExtent {
    // The extreme starting values make the first packet's min and max take that packet's own
    // times.
    double start = 1e18;
    double end = -1e18;
    int packets = 0;
    std::string codec;
};

// Every stream gets an entry with its codec name first. Packets without a PTS are skipped, and
// streams that end up with no counted packets are dropped.
inline std::map<int, StreamExtent> probeExtents(const fs::path& file)
{
    std::map<int, StreamExtent> out;
    MediaInput in(file);
    for (unsigned i = 0; i < in.ctx()->nb_streams; ++i)
        out[int(i)].codec = avcodec_get_name(in.stream(int(i))->codecpar->codec_id);
    for (auto& packet : in.readAll()) {
        if (packet->pts == AV_NOPTS_VALUE) continue;
        const double tb = av_q2d(in.stream(packet->stream_index)->time_base);
        auto& e = out[packet->stream_index];
        e.start = std::min(e.start, double(packet->pts) * tb);
        // A packet at pts 3600 lasting 3600 in 1/90000 ends at 7200 / 90000 = 0.08 s.
        e.end = std::max(e.end, double(packet->pts + packet->duration) * tb);
        ++e.packets;
    }
    // erase returns the following iterator, so the loop advances whether or not it erases.
    for (auto it = out.begin(); it != out.end();) it = it->second.packets ? std::next(it) : out.erase(it);
    return out;
}

// ffmpeg's complaints when it decodes the whole file (empty when it decodes cleanly).
inline std::string decodeErrors(const fs::path& file)
{
    // "-f null -" decodes every stream and discards the result. "-v error" leaves only errors,
    // which runCommand collects from the merged error output.
    return runCommand("ffmpeg -nostdin -v error -i " + quoted(file) + " -f null -").output;
}

} // namespace vezl::test
