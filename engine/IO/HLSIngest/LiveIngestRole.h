#pragma once

namespace brisen {

// What a live ingest reader reads: the programme itself (transport stream only) or a separate
// audio rendition beside it (transport stream or packed audio).
enum class LiveIngestRole { mainVideo, companionAudio };

} // namespace brisen
