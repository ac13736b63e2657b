// Closed captions on the native path: the source's caption track is tapped by the remux
// producer, decoded into timed cues by a ClosedCaptionTap, and every snapshot it publishes comes
// here on the main thread: kept as the caption list, mirrored into the caption rendition's store
// and, while the caption track is the primary subtitle, shown as the primary cues.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"

#include "engine/Demuxer/SourceProber.h"
#include "engine/Subtitles/NativeSubtitleCueStore.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "platform/Dispatch/DispatchQueue.h"

#include <algorithm>
#include <limits>

namespace brisen {

void BrisenEngine::setupClosedCaptionTapIfNeeded(HLSRemuxSession& session)
{
    const auto& tracks = m_subtitleTracks.value();
    const auto track = std::find_if(tracks.begin(), tracks.end(), [](const TrackInfo& t) {
        return SourceProber::isEmbeddedClosedCaptionCodec(t.codec) && t.id >= 0 &&
            t.id <= std::numeric_limits<int32_t>::max();
    });
    m_ccCueSnapshot.clear();
    m_ccLastSnapshotSeq = 0;
    if (track == tracks.end()) {
        ++m_ccTapGeneration;
        m_closedCaptionTap.reset();
        m_ccNativeStore.reset();
        return;
    }
    const auto ccStreamIndex = static_cast<int32_t>(track->id);
    // Snapshots of a tap that a later arming replaced (numbered from 1 again) must not pass for
    // the new tap's: each hop carries the arming it came from.
    const std::uint64_t arming = ++m_ccTapGeneration;
    auto tap = std::make_shared<ClosedCaptionTap>(
        ccStreamIndex,
        [self = QPointer<BrisenEngine>(this), arming](std::vector<SubtitleCue> cues, int64_t seq,
                                                      int32_t index) mutable {
            plat::DispatchQueue::main().async([self, arming, cues = std::move(cues), seq, index]() mutable {
                if (!self || self->m_ccTapGeneration != arming) return;
                self->updateClosedCaptionCues(std::move(cues), seq, index);
            });
        });
    m_closedCaptionTap = tap;
    session.closedCaptionStreamIndexForSession = ccStreamIndex;
    session.closedCaptionObserverForSession = [weak = std::weak_ptr<ClosedCaptionTap>(tap)](const AVPacket* packet,
                                                                                            AVRational timeBase) {
        if (auto live = weak.lock()) live->ingest(packet, timeBase);
    };
    log("CC tap armed on source stream=" + std::to_string(ccStreamIndex));
}

void BrisenEngine::updateClosedCaptionCues(std::vector<SubtitleCue> cues, int64_t seq, int32_t ccStreamIndex)
{
    if (seq <= m_ccLastSnapshotSeq) return;
    m_ccLastSnapshotSeq = seq;
    m_ccCueSnapshot = std::move(cues);
    if (m_ccNativeStore) m_ccNativeStore->replaceCues(m_ccCueSnapshot);
    if (m_subtitles->isSubtitleActive.value() && ccStreamIndex == activeEmbeddedSubtitleStreamIndex())
        m_subtitles->subtitleCues.set(m_ccCueSnapshot);
}

void BrisenEngine::resetClosedCaptionsForSeek()
{
    m_ccCueSnapshot.clear();
    if (m_closedCaptionTap) m_closedCaptionTap->requestReset();
}

} // namespace brisen
