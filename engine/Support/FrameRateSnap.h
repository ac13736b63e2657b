#pragma once

#include <array>
#include <optional>

namespace brisen {

// Maps a frame rate measured from a stream to the standard display rate it stands for, so the
// display can be switched to a mode that matches (a measured 23.98 or 24.0 is film: 23.976).
class FrameRateSnap {
public:
    // In preference order: on equal distance the earlier rate wins.
    static constexpr std::array<double, 9> standardRates{23.976, 24.0, 25.0, 29.97, 30.0, 48.0, 50.0, 59.94, 60.0};

    // The standard rate within half a frame per second of `fps`; rates from 23.5 to 24.05 are
    // always film (23.976). Nothing for a rate that is not finite, not positive, or near none.
    static std::optional<double> snap(double fps);

    FrameRateSnap() = delete;
};

} // namespace brisen
