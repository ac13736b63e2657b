#pragma once

#include "engine/Video/Producer/SessionSubtitleTap.h"

#include <functional>
#include <memory>

namespace brisen {

// The subtitle side a remux session's tap runs on: the packet decoder for each tapped stream
// (its text cues; bitmap cues have no place in a WebVTT rendition), the WebVTT writers of whole
// programmes and of segments (cue times kept on the presentation timeline), and the ASS reduction
// to plain text. The cue stores come from `makeCueStore`.
SessionSubtitleServices makeSessionSubtitleServices(std::function<std::shared_ptr<SessionCueStore>()> makeCueStore);

} // namespace brisen
