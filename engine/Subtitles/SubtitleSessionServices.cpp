/*
 * Assembles the session's subtitle services from small lambdas. makeDecoder wraps an
 * EmbeddedSubtitleDecoder in a TapDecoder, which turns each decoded event into a SubtitleTapEvent
 * that keeps only the cues with text. The two WebVTT writers convert segment cue-source cues into
 * WebVTTCue values and hand them to WebVTTBuilder. ASS reduction goes to SubtitleRectText, and the
 * cue-store factory is passed through unchanged.
 */
#include "engine/Subtitles/SubtitleSessionServices.h"

#include "engine/Decoder/EmbeddedSubtitleDecoder.h"
#include "engine/Subtitles/Cues/SubtitleRectText.h"
#include "engine/Subtitles/WebVTTBuilder.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace brisen {

namespace {

class TapDecoder final : public SubtitleTapDecoder {
public:
    explicit TapDecoder(std::unique_ptr<EmbeddedSubtitleDecoder> decoder)
        : decoder_(std::move(decoder))
    {
    }

    std::optional<SubtitleTapEvent> decode(const AVPacket* packet, AVRational timeBase) override
    {
        auto event = decoder_->decode(packet, timeBase.num, timeBase.den);
        if (!event) return std::nullopt;
        // An event whose cues all lack text is still returned, so the tap still sees its PGS flag
        // and trim point.
        SubtitleTapEvent out{{}, event->isPGS, event->pgsTrimAt};
        for (const auto& cue : event->cues)
            if (auto text = cue.text()) out.cues.push_back({cue.startTime, cue.endTime, *text});
        return out;
    }

private:
    std::unique_ptr<EmbeddedSubtitleDecoder> decoder_;
};

std::vector<WebVTTCue> vttCues(const std::vector<SegmentProviderCueSource::Cue>& cues)
{
    std::vector<WebVTTCue> out;
    out.reserve(cues.size());
    for (const auto& cue : cues) out.push_back({cue.start, cue.end, cue.text});
    return out;
}

} // namespace

SessionSubtitleServices makeSessionSubtitleServices(std::function<std::shared_ptr<SessionCueStore>()> makeCueStore)
{
    SessionSubtitleServices services;
    services.makeCueStore = std::move(makeCueStore);
    services.makeDecoder = [](const AVStream* stream, int width, int height,
                              bool preserveASSMarkup) -> std::unique_ptr<SubtitleTapDecoder> {
        // Without a stream, or when no decoder can be made for its codec parameters, the result is
        // nullptr and that stream gets no decoder.
        if (!stream) return nullptr;
        auto decoder = EmbeddedSubtitleDecoder::make(stream->codecpar, width, height, preserveASSMarkup);
        if (!decoder) return nullptr;
        return std::make_unique<TapDecoder>(std::move(decoder));
    };
    services.vttBody = [](const std::vector<SegmentProviderCueSource::Cue>& cues) {
        return WebVTTBuilder::body(vttCues(cues));
    };
    services.vttSegment = [](const std::vector<SegmentProviderCueSource::Cue>& cues, double segmentStart) {
        // Passing false keeps cue times absolute, so segmentStart does not shift them.
        return WebVTTBuilder::segment(vttCues(cues), segmentStart, false);
    };
    services.plainTextFromASS = [](const std::string& line) { return SubtitleRectText::plainText(line); };
    return services;
}

} // namespace brisen
