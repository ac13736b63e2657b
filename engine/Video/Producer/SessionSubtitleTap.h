#pragma once
// What a remux session needs of the engine's subtitle code to run its subtitle tap: a cue store
// per rendition (read by the segment provider, filled by the tap), a decoder per tapped source
// stream, the event a decoded packet gives, and the WebVTT text builders the provider serves
// renditions with. The subtitle code supplies these through SessionSubtitleServices; a session
// without them serves no subtitle renditions of its own making.
#include "engine/Video/Producer/SegmentProviderCueSource.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/rational.h>
}

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVStream;

namespace brisen {

// One rendition's cue list. Every member takes the store's own lock; callable from any thread.
class SessionCueStore : public SegmentProviderCueSource {
public:
    // Appends, in order, the cues whose (start, end, text) the store does not hold yet, and
    // raises maxCueEndSeconds.
    virtual void appendCues(const std::vector<Cue>& cues) = 0;
};

// What one tapped packet decoded to. Times are source seconds.
struct SubtitleTapEvent {
    std::vector<SegmentProviderCueSource::Cue> cues;
    bool isPGS = false;
    std::optional<double> pgsTrimAt;
};

// Decodes the packets of one subtitle stream; lives across producer restarts, so its
// de-duplication carries over. Called on a producer's pump thread under the session's tap lock.
class SubtitleTapDecoder {
public:
    virtual ~SubtitleTapDecoder() = default;
    // Nothing on a decode error.
    virtual std::optional<SubtitleTapEvent> decode(const AVPacket* packet, AVRational streamTimeBase) = 0;
};

struct SessionSubtitleServices {
    std::function<std::shared_ptr<SessionCueStore>()> makeCueStore;
    // Nothing when the stream has no decoder or it does not open. The video size fills an empty
    // bitmap canvas; `preserveASSMarkup` keeps markup for SSA/ASS streams.
    std::function<std::unique_ptr<SubtitleTapDecoder>(const AVStream* stream, int sourceVideoWidth,
                                                      int sourceVideoHeight, bool preserveASSMarkup)>
        makeDecoder;
    // WebVTT text of a whole programme, and of one segment on the playlist timeline.
    std::function<std::string(const std::vector<SegmentProviderCueSource::Cue>&)> vttBody;
    std::function<std::string(const std::vector<SegmentProviderCueSource::Cue>&, double segmentStart)> vttSegment;
    // Plain text of an ASS event line; nothing drops the cue.
    std::function<std::optional<std::string>(const std::string&)> plainTextFromASS;
};

} // namespace brisen
