#pragma once

namespace brisen {

// The dynamic-range class of a video stream as the probe classifies it.
enum class VideoFormat { sdr, hdr10, hdr10Plus, dolbyVision, hlg };

} // namespace brisen
