// Live timeline handling: rebases after timestamp jumps, audio kept in step with video across the
// seam, discontinuity marks, in-band parameter changes and an ad programme on a new video stream.
#include "engine/Video/Producer/HLSSegmentProducer.h"
#include "engine/Video/Producer/HLSSegmentProducerLog.h"

#include "engine/Demuxer/Demuxer.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Video/Bitstream/H264SPS.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <cstdio>
#include <cstdlib>

namespace brisen {

namespace {

// Four-byte Annex B start code that extractAdVideoConfig places in front of the SPS and in front
// of the PPS when it builds extradata.
constexpr uint8_t kProducerStartCode[] = {0, 0, 0, 1};

} // namespace

// The age is measured on the pump's clock (the injected one when the timings carry it), and a
// record aged audioHandoverRecordSeconds or more counts as stale. This lets a video seam steer
// only an audio rebase that comes shortly after it, and the other way round.
bool HLSSegmentProducer::recordFresh(Clock::time_point at) const
{
    return secondsSince(at) < timings_.audioHandoverRecordSeconds;
}

// pumpIteration calls this before av_packet_free_side_data, so the AV_PKT_DATA_NEW_EXTRADATA side
// data is still on the packet. Only live video from the main demuxer is checked.
void HLSSegmentProducer::checkInBandParameters(const AVPacket* packet, PacketOrigin origin)
{
    if (!isLive_ || origin != PacketOrigin::main || packet->stream_index != videoStreamIndex_) return;
    size_t size = 0;
    const uint8_t* data = av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, &size);
    if (!data || size < 1) return;
    std::vector<uint8_t> block(data, data + size);
    // A block equal to the last one seen does nothing, so repeated copies of the same parameters
    // cause no cut. The first block after the run starts, or after a programme switch resets
    // lastSeenVideoExtradata_, counts as a change.
    if (lastSeenVideoExtradata_ && *lastSeenVideoExtradata_ == block) return;
    lastSeenVideoExtradata_ = block;
    ++codecParamChangeCount_;
    pendingDiscontinuityFlag_ = true;
    pendingForceCutFlag_ = true;
    // New parameters go into a versioned init that the cut below starts; the packets keep the
    // form (length-prefixed or start codes) that the new extradata announces.
    auto config = videoConfigFromExtradata(block);
    // With readable dimensions the change reuses the programme-switch path, and
    // pendingAdVideoConfig_ carries the new extradata. Without them the cut still happens, but the
    // old init stays.
    if (config) {
        producerlog::line("in-band video extradata change #" + std::to_string(codecParamChangeCount_) + " (" +
                          std::to_string(size) + " bytes, " + std::to_string(config->width) + "x" +
                          std::to_string(config->height) + "): discontinuity cut onto a versioned init");
        pendingVideoProgramSwitch_ = true;
        pendingAdVideoConfig_ = std::move(config);
        return;
    }
    producerlog::line("WARNING: in-band video extradata change #" + std::to_string(codecParamChangeCount_) + " (" +
                      std::to_string(size) +
                      " bytes) without readable H.264 parameters; the segments after the cut keep the session's "
                      "init. Forcing a discontinuity cut.");
}

std::optional<HLSSegmentProducer::AdVideoConfig>
HLSSegmentProducer::videoConfigFromExtradata(const std::vector<uint8_t>& extradata) const
{
    // Only H.264 is parsed. Any other codec yields nullopt, which sends checkInBandParameters down
    // its warning path.
    if (videoConfig_.codecpar->ptr()->codec_id != AV_CODEC_ID_H264) return std::nullopt;
    std::optional<std::vector<uint8_t>> sps;
    // A leading byte of 1 is read as avcC. Anything else is handed to the Annex B parser.
    if (!extradata.empty() && extradata[0] == 1) {
        // avcC: version, profile, compatibility, level, length size, then the SPS count and
        // each SPS behind its 16-bit length.
        if (extradata.size() < 8 || (extradata[5] & 0x1f) < 1) return std::nullopt;
        // Example: bytes 6 and 7 of 0x00 0x19 give a length of 25, so the first SPS fills bytes 8
        // to 32 and the block needs at least 33 bytes. Only the first SPS is used.
        const size_t length = size_t(extradata[6]) << 8 | extradata[7];
        if (8 + length > extradata.size()) return std::nullopt;
        sps.emplace(extradata.begin() + 8, extradata.begin() + 8 + std::ptrdiff_t(length));
    } else if (auto sets = H264SPS::extractSPSandPPS(std::span<const uint8_t>(extradata))) {
        sps = std::move(sets->sps);
    }
    if (!sps) return std::nullopt;
    const auto size = H264SPS::dimensions(*sps);
    if (!size) return std::nullopt;
    // The extradata is returned unchanged, in whichever form it arrived.
    return AdVideoConfig{size->first, size->second, extradata};
}

// Detects a new video programme as a main-demuxer packet on a video stream that is neither the
// current video stream nor the audio source. This is skipped when a side audio demuxer exists. A
// packet without parseable SPS and PPS is ignored, so the switch waits for the first packet that
// carries them.
void HLSSegmentProducer::checkProgramSwitch(const AVPacket* packet, PacketOrigin origin)
{
    if (!isLive_ || sideAudioDemuxer_ || origin != PacketOrigin::main || packet->stream_index == videoStreamIndex_)
        return;
    if (audioConfig_ && packet->stream_index == audioConfig_->sourceStreamIndex) return;
    if (!demuxer_->isVideoStream(packet->stream_index)) return;
    auto config = extractAdVideoConfig(packet);
    if (!config) return;
    producerlog::line("SSAI video program switch: videoStreamIndex " + std::to_string(videoStreamIndex_) + " → " +
                      std::to_string(packet->stream_index) + " (ad/program " + std::to_string(config->width) + "x" +
                      std::to_string(config->height) + " on a new video PID)");
    videoStreamIndex_ = packet->stream_index;
    // Cleared so that the next in-band extradata on the new stream counts as a change.
    lastSeenVideoExtradata_.reset();
    pendingVideoProgramSwitch_ = true;
    pendingAdVideoConfig_ = std::move(config);
    // The flag was seeded from videoConfig_.convertP7ToProfile81. It is not turned back on here.
    convertP7Active_ = false;
    // The new programme starts its own discontinuous segment at once: left in the open one
    // until the next regular cut, up to a segment's worth of it would play under an init that
    // describes the old programme.
    pendingForceCutFlag_ = true;
    pendingDiscontinuityFlag_ = true;
    // Moving this timestamp makes pumpIteration see a changed snapshot and restart its
    // StallWindow. Without a finalize so far it stays unset.
    if (lastLiveSegmentFinalizeAt_) lastLiveSegmentFinalizeAt_ = now();
}

// Builds Annex B extradata as start code, SPS, start code, PPS from parameter sets found in the
// payload. Example: a 10-byte SPS and a 4-byte PPS give 4+10+4+4 = 22 bytes.
std::optional<HLSSegmentProducer::AdVideoConfig> HLSSegmentProducer::extractAdVideoConfig(const AVPacket* packet)
{
    if (!packet->data || packet->size <= 0) return std::nullopt;
    const auto sets = H264SPS::extractSPSandPPS(std::span<const uint8_t>(packet->data, size_t(packet->size)));
    if (!sets) return std::nullopt;
    const auto size = H264SPS::dimensions(sets->sps);
    if (!size) return std::nullopt;
    AdVideoConfig config{size->first, size->second, {}};
    config.extradata.insert(config.extradata.end(), std::begin(kProducerStartCode), std::end(kProducerStartCode));
    config.extradata.insert(config.extradata.end(), sets->sps.begin(), sets->sps.end());
    config.extradata.insert(config.extradata.end(), std::begin(kProducerStartCode), std::end(kProducerStartCode));
    config.extradata.insert(config.extradata.end(), sets->pps.begin(), sets->pps.end());
    return config;
}

HLSSegmentProducer::Step HLSSegmentProducer::liveVideoJump(const AVPacket* packet)
{
    if (lastVideoSourceDts_ == AV_NOPTS_VALUE || videoShiftPts_ == AV_NOPTS_VALUE || packet->dts == AV_NOPTS_VALUE)
        return Step::proceed;
    const double tbV = tbSeconds(sourceVideoTimeBase_);
    if (tbV <= 0) return Step::proceed;
    const int64_t jump = packet->dts - lastVideoSourceDts_;
    // The jump threshold is in ticks, seconds divided by the tick length. Example: at 1/90000 and
    // 5 s forward, a jump of 450000 ticks or more rebases.
    const double threshold = (jump >= 0 ? timings_.liveForwardJumpSeconds : timings_.liveBackwardJumpSeconds) / tbV;
    if (double(std::llabs(jump)) < threshold) return Step::proceed;
    if (isSourceReplay(packet->dts, jump, firstSeenVideoSourceDts_, tbV, "video")) return Step::exit;

    // The new shift puts this packet one frame after the last output. Example: lastSrc 1000000,
    // shift 100000 gives lastOut 900000. A fallback of 3000 gives nextOut 903000. A new dts of
    // 5000000 gives newShift 4097000, and 5000000 − 4097000 = 903000.
    const int64_t lastOut = lastVideoSourceDts_ - videoShiftPts_;
    const int64_t nextOut = lastOut + std::max<int64_t>(videoFallbackDurationPts_, 1);
    const int64_t newShift = packet->dts - nextOut;
    producerlog::line("live video timeline rebase: jumpTicks=" + std::to_string(jump) +
                      " srcDts=" + std::to_string(packet->dts) + " lastSrcDts=" + std::to_string(lastVideoSourceDts_) +
                      " oldShift=" + std::to_string(videoShiftPts_) + " newShift=" + std::to_string(newShift) +
                      " lastOutDts=" + std::to_string(lastOut));
    if (packedSideAudioClock_)
        producerlog::line(
            "WARNING: live video rebase with a packed-audio synth clock active; synthesized side-audio timestamps do "
            "NOT follow the jump, A/V sync is lost from this boundary on");
    videoShiftPts_ = newShift;
    // The next jump is measured from the new timeline, with the current dts one tick ahead of the
    // recorded previous one.
    lastVideoSourceDts_ = packet->dts - 1;
    if (packet->pts != AV_NOPTS_VALUE) firstActualVideoPts_ = packet->pts;
    // livePtsDiscontinuity skips its comparison while no previous pts is recorded, so it does not
    // measure across this seam.
    lastRawVideoPts_ = AV_NOPTS_VALUE;
    pendingDiscontinuityFlag_ = true;
    pendingForceCutFlag_ = true;
    // The seam is rescaled into audio ticks, for example 903000 at 1/90000 is 481600 at 1/48000.
    // If audio already rebased on its own shortly before, the seam becomes an override for
    // applyPendingAudioOverride. Otherwise liveAudioJump inherits it.
    if (audioConfig_) {
        const int64_t seamOut = av_rescale_q(nextOut, sourceVideoTimeBase_, audioConfig_->sourceTimeBase);
        const auto at = now();
        if (lastIndependentAudioRebase_ && recordFresh(lastIndependentAudioRebase_->at)) {
            pendingAudioShiftOverride_ = ShiftOverride{seamOut, lastIndependentAudioRebase_->boundarySrcDts, at};
            lastIndependentAudioRebase_.reset();
        } else {
            pendingAudioInheritSeamOut_ = InheritSeam{seamOut, at};
        }
    }
    // The second argument is the seam in output seconds, for example 903000 × 1/90000 ≈ 10.03 s.
    if (onLiveTimelineRebase) onLiveTimelineRebase(newShift, double(nextOut) * tbV);
    return Step::proceed;
}

HLSSegmentProducer::Step HLSSegmentProducer::liveAudioJump(const AVPacket* packet)
{
    if (!audioConfig_ || lastAudioSourceDts_ == AV_NOPTS_VALUE || audioShiftPts_ == AV_NOPTS_VALUE ||
        packet->dts == AV_NOPTS_VALUE)
        return Step::proceed;
    const AVRational tb = audioConfig_->sourceTimeBase;
    const int64_t jump = packet->dts - lastAudioSourceDts_;
    // With no usable time base no threshold exists, so only a pending override can move the audio
    // shift.
    if (tb.num <= 0) {
        applyPendingAudioOverride(packet);
        return Step::proceed;
    }
    const double perSecond = double(tb.den) / double(tb.num);
    const double threshold =
        (jump >= 0 ? timings_.liveForwardJumpSeconds : timings_.liveBackwardJumpSeconds) * perSecond;
    if (double(std::llabs(jump)) < threshold) {
        applyPendingAudioOverride(packet);
        return Step::proceed;
    }
    const double tbA = tbSeconds(tb);
    if (isSourceReplay(packet->dts, jump, firstSeenAudioSourceDts_, tbA, "audio")) return Step::exit;
    // A real audio jump makes an override queued at an earlier boundary obsolete.
    if (pendingAudioShiftOverride_) {
        pendingAudioShiftOverride_.reset();
        producerlog::line("audio rebase: discarding stale shift override (new boundary)");
    }
    const int64_t lastOut = lastAudioSourceDts_ - audioShiftPts_;
    // The shift audio would take on its own: this packet lands one audio frame after the last
    // output.
    const int64_t independent = packet->dts - (lastOut + std::max<int64_t>(audioFallbackDurationPts_, 1));
    int64_t newShift = independent;
    std::string label = "independent";
    // A fresh video seam makes audio resume at the video's seam time. With a bridge the shift
    // stays independent, and the bridge is told the difference in seconds instead.
    if (pendingAudioInheritSeamOut_ && recordFresh(pendingAudioInheritSeamOut_->at)) {
        label = "video-derived";
        const int64_t inherited = packet->dts - pendingAudioInheritSeamOut_->seamOutAudioTb;
        if (audioConfig_->bridge) {
            bridgeNoteTimelineJump(double(independent - inherited) * tbA);
        } else {
            newShift = inherited;
            // Overlap is how far the last audio output already lies past the seam. Example at
            // 1/48000: halfSecond is 24000. With lastOut 500000 and seam 481600 the overlap is
            // 18400, so the seam is inherited. With seam 470000 the overlap is 30000, so output
            // re-anchors at lastOut+1.
            const int64_t overlap = lastOut - pendingAudioInheritSeamOut_->seamOutAudioTb;
            const int64_t halfSecond = int64_t(perSecond * 0.5);
            if (overlap > halfSecond) {
                newShift = packet->dts - lastOut - 1;
                producerlog::line("audio rebase inherit re-anchored: candidate=" + std::to_string(inherited) +
                                  " overlap=" + std::to_string(overlap) + " ticks exceeds " +
                                  std::to_string(halfSecond) + " (implausible reset)");
            }
        }
    } else {
        // Kept so that a video jump arriving soon after turns this rebase into a shift override.
        lastIndependentAudioRebase_ = IndependentRebase{packet->dts, now()};
    }
    // The seam is consumed here, whether it was fresh or stale.
    pendingAudioInheritSeamOut_.reset();
    producerlog::line("live audio timeline rebase: jumpTicks=" + std::to_string(jump) +
                      " srcDts=" + std::to_string(packet->dts) + " lastSrcDts=" + std::to_string(lastAudioSourceDts_) +
                      " oldShift=" + std::to_string(audioShiftPts_) + " newShift=" + std::to_string(newShift) + " (" +
                      label + ")");
    audioShiftPts_ = newShift;
    lastAudioSourceDts_ = packet->dts - 1;
    return Step::proceed;
}

void HLSSegmentProducer::applyPendingAudioOverride(const AVPacket* packet)
{
    // Reached only from liveAudioJump after its audioConfig_ check. The override is consumed once,
    // whether it is applied or has expired.
    if (!pendingAudioShiftOverride_) return;
    const ShiftOverride record = *pendingAudioShiftOverride_;
    pendingAudioShiftOverride_.reset();
    if (!recordFresh(record.at)) {
        producerlog::line("audio rebase: shift override expired unapplied");
        return;
    }
    const AVRational tb = audioConfig_->sourceTimeBase;
    // This is the shift that would have put the boundary audio packet exactly on the video seam.
    const int64_t videoDerived = record.boundarySrcDts - record.seamOutAudioTb;
    if (audioConfig_->bridge) {
        const int64_t drift = audioShiftPts_ - videoDerived;
        bridgeNoteTimelineJump(double(drift) * tbSeconds(tb));
        producerlog::line("audio rebase corrected via bridge jump (drift=" + std::to_string(drift) + " ticks)");
        return;
    }
    const int64_t lastOut = lastAudioSourceDts_ - audioShiftPts_;
    const int64_t overlap = lastOut - record.seamOutAudioTb;
    int64_t newShift = videoDerived;
    bool reanchored = false;
    // Same half-second overlap rule as liveAudioJump. The packet goes to one tick after the last
    // output instead of behind it.
    if (tb.num > 0 && overlap > int64_t(double(tb.den) * 0.5 / double(tb.num))) {
        newShift = packet->dts - lastOut - 1;
        reanchored = true;
    }
    producerlog::line("audio rebase corrected to video-derived shift: old=" + std::to_string(audioShiftPts_) +
                      " new=" + std::to_string(newShift) +
                      (reanchored ? " (re-anchored, overlap " + std::to_string(overlap) + " ticks)" : ""));
    audioShiftPts_ = newShift;
    lastAudioSourceDts_ = packet->dts - 1;
}

void HLSSegmentProducer::livePtsDiscontinuity(const AVPacket* packet)
{
    // The raw pts is compared with the previous one in either direction. Example: at 1/90000, a
    // step of 900000 is 10 s. The flags are set on every crossing, but only the first crossing is
    // logged.
    if (packet->pts == AV_NOPTS_VALUE) return;
    const double tbV = tbSeconds(sourceVideoTimeBase_);
    if (lastRawVideoPts_ != AV_NOPTS_VALUE) {
        const double delta = double(std::llabs(packet->pts - lastRawVideoPts_)) * tbV;
        if (delta >= timings_.ptsDiscontinuitySeconds) {
            pendingDiscontinuityFlag_ = true;
            pendingForceCutFlag_ = true;
            if (!loggedFirstDiscontinuity_) {
                loggedFirstDiscontinuity_ = true;
                producerlog::line("live PTS discontinuity detected: prevRawPts=" + std::to_string(lastRawVideoPts_) +
                                  " rawPts=" + std::to_string(packet->pts) +
                                  " delta=" + producerlog::number("%.2f", delta) +
                                  "s (threshold=" + producerlog::number("%.1f", timings_.ptsDiscontinuitySeconds) +
                                  "s); next segment will carry #EXT-X-DISCONTINUITY");
            }
        }
    }
    lastRawVideoPts_ = packet->pts;
}

} // namespace brisen
