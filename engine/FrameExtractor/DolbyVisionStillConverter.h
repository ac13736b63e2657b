#pragma once

#include <QImage>

#include <array>

struct AVFrame;
struct AVRational;

namespace brisen {

// Turns a Dolby Vision frame without a backward-compatible base layer (its samples are IPT-PQ,
// not YCbCr) into an sRGB still, from the Dolby Vision colour metadata the decoder attached to
// the frame: per output pixel, nearest-neighbour sampling, the metadata's matrices to LMS, PQ to
// linear, BT.2020 RGB, the Hable curve (exposure 65, white point 11.2), BT.709, sRGB. Only the
// output pixels are computed. Stateless; any thread.
struct DolbyVisionStillConverter {
    using Matrix = std::array<double, 9>; // row-major 3×3

    // Null for a frame that is not 10-bit 4:2:0 little-endian, carries no Dolby Vision metadata,
    // has a base-layer depth of 0 or above 62, or lacks a plane. `targetWidth` of 0 or less, or
    // at least the frame width, means the frame width; `sar` folds into the height.
    static QImage makeImage(const AVFrame& frame, int targetWidth, AVRational sar);

    static Matrix matMul(const Matrix& a, const Matrix& b);

    // Fixed LMS → linear BT.2020 RGB (Hunt-Pointer-Estevez based, no crosstalk).
    static constexpr Matrix kLmsToRgb{3.06441879,  -2.16597676, 0.10155818,  -0.65612108, 1.78554118,
                                      -0.12943749, 0.01736321,  -0.04725154, 1.03004253};
    // Linear BT.2020 → BT.709 RGB (ITU-R BT.2087).
    static constexpr Matrix kBt2020ToBt709{1.660491,  -0.587641, -0.07285,  -0.12455, 1.1329,
                                           -0.008349, -0.018151, -0.100579, 1.11873};

    // The Hable curve normalised to its white point (11.2), after the exposure factor.
    static double toneCurve(double linear);
    // SMPTE ST 2084 code value (0...1) to linear light (1.0 = 10,000 cd/m²).
    static double pqToLinear(double value);
    // Linear (0...1) to an sRGB-encoded byte.
    static int srgbByte(double linear);
};

} // namespace brisen
