/*
 * Decodes caption packets into a start-sorted list of timed cues and publishes a fresh copy after
 * each change. ingest pulls the type-0 byte pairs, works out a packet time, starts over on a
 * requested reset or a large step back, then feeds each pair to the decoder. Every decoder action
 * first closes the open cue, then may re-open or insert one; old cues are pruned and a snapshot
 * goes out. Every change of the tap's state after construction, by ingest or requestReset, is made
 * while lock_ is held.
 */
#include "engine/Video/Producer/ClosedCaptionTap.h"

#include "engine/Decoder/CCDataParser.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cmath>
#include <utility>

namespace brisen {

namespace {

// Keeps only triplets of type 0, in packet order, as (data0, data1) pairs; a packet with none
// gives an empty vector, which ingest treats as nothing to do.
std::vector<std::pair<uint8_t, uint8_t>> fieldOnePairs(const AVPacket* packet)
{
    std::vector<std::pair<uint8_t, uint8_t>> pairs;
    for (const auto& triplet : CCDataParser::parseCCDataTriplets(packet))
        if (triplet.type == 0) pairs.emplace_back(triplet.data0, triplet.data1);
    return pairs;
}

} // namespace

ClosedCaptionTap::ClosedCaptionTap(int32_t ccStreamIndex, Publish publish)
    : ClosedCaptionTap(ccStreamIndex, std::move(publish), Timings{})
{
}

ClosedCaptionTap::ClosedCaptionTap(int32_t ccStreamIndex, Publish publish, Timings timings)
    : ccStreamIndex_(ccStreamIndex)
    , publish_(std::move(publish))
    , timings_(timings)
{
}

// Only a flag is set here; the clearing happens inside the next ingest that has pairs, under the
// same lock.
void ClosedCaptionTap::requestReset()
{
    std::lock_guard guard(lock_);
    resetRequested_ = true;
}

// Uses pts, else dts, scaled by the time base; e.g. pts 900000 at 1/90000 gives 10.0 s. With no
// timestamp, a non-positive time base or a non-finite result, it reuses the last packet time, or 0
// before any.
double ClosedCaptionTap::packetTime(const AVPacket* packet, AVRational timeBase) const
{
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts != AV_NOPTS_VALUE && timeBase.num > 0 && timeBase.den > 0) {
        const double seconds = static_cast<double>(timeBase.num) * static_cast<double>(ts) / timeBase.den;
        if (std::isfinite(seconds)) return seconds;
    }
    return lastPTS_ >= 0 ? lastPTS_ : 0.0;
}

void ClosedCaptionTap::ingest(const AVPacket* packet, AVRational timeBase)
{
    if (!packet) return;
    const auto pairs = fieldOnePairs(packet);
    if (pairs.empty()) return;

    std::lock_guard guard(lock_);
    const double pts = packetTime(packet, timeBase);
    // With the default jumpBackSeconds of 1.0, a move from 100.0 to 98.5 clears decoder and cues,
    // while a move back to 99.5 keeps them.
    if (resetRequested_ || (lastPTS_ >= 0 && pts < lastPTS_ - timings_.jumpBackSeconds)) startOver();
    lastPTS_ = pts;

    bool changed = false;
    for (const auto& [b1, b2] : pairs) {
        for (const auto& action : decoder_.feed(b1, b2)) {
            applyAction(action, pts);
            changed = true;
        }
    }
    // Packets that produced no decoder action neither prune nor publish.
    if (!changed) return;
    prune(pts);
    publishSnapshot();
}

void ClosedCaptionTap::startOver()
{
    resetRequested_ = false;
    decoder_.reset();
    cues_.clear();
    openCueID_.reset();
}

// Pulls the open cue's end back to pts only when pts lies inside its span; otherwise its
// provisional end stands. If no cue has the open ID, the ID is left set.
void ClosedCaptionTap::closeOpenCue(double pts)
{
    if (!openCueID_) return;
    const auto open =
        std::find_if(cues_.begin(), cues_.end(), [&](const SubtitleCue& c) { return c.id == *openCueID_; });
    if (open == cues_.end()) return;
    if (open->startTime <= pts && pts < open->endTime) open->endTime = pts;
    openCueID_.reset();
}

void ClosedCaptionTap::applyAction(const CEA608Decoder::Action& action, double pts)
{
    closeOpenCue(pts);
    if (action.kind == CEA608Decoder::Action::Kind::Clear || action.text.empty()) return;

    // Identical text on a cue starting within reuseWindowSeconds of pts re-opens that cue instead
    // of adding a duplicate.
    const auto reused = std::find_if(cues_.begin(), cues_.end(), [&](const SubtitleCue& c) {
        const auto text = c.text();
        return text && *text == action.text && std::fabs(c.startTime - pts) < timings_.reuseWindowSeconds;
    });
    if (reused != cues_.end()) {
        openCueID_ = reused->id;
        return;
    }
    // A new cue gets a provisional end, e.g. pts 30.0 gives 42.0 with the default 12.0, until the
    // next action closes it.
    SubtitleCue cue{nextID_++, pts, pts + timings_.provisionalCueSeconds, action.text};
    // Inserts before the first cue starting at or after pts, which keeps cues_ sorted by start.
    const auto at = std::lower_bound(cues_.begin(), cues_.end(), pts,
                                     [](const SubtitleCue& c, double start) { return c.startTime < start; });
    openCueID_ = cue.id;
    cues_.insert(at, std::move(cue));
}

void ClosedCaptionTap::prune(double pts)
{
    const double cutoff = pts - timings_.retainSeconds;
    // Nothing is pruned until pts passes retainSeconds; at pts 200 with the default 180, cues
    // ending before 20 go, the open cue excepted.
    if (cutoff <= 0) return;
    std::erase_if(cues_, [&](const SubtitleCue& c) { return c.endTime < cutoff && c.id != openCueID_; });
}

void ClosedCaptionTap::publishSnapshot()
{
    // The sequence rises even without a callback; the callback gets its own copy of the list,
    // taken while the lock is held.
    const int64_t seq = ++publishSeq_;
    if (publish_) publish_(cues_, seq, ccStreamIndex_);
}

} // namespace brisen
