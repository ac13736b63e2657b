#pragma once

namespace brisen {

// The two subtitle channels: what the overlay draws, and a companion text track beside it.
enum class SubtitleChannel { primary, secondary };

} // namespace brisen
