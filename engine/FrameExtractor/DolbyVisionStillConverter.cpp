/*
 * Converts a 10-bit 4:2:0 frame that carries Dolby Vision colour metadata into a packed RGBX
 * still, one output pixel at a time. makeImage validates the frame and calls readColour, which
 * turns the metadata's rationals into doubles and composes the LMS-to-RGB matrix once per frame.
 * For each output pixel, makeImage picks the nearest luma and chroma samples, and convertPixel
 * runs them through the matrix, PQ, tone-curve, gamut and sRGB stages. The public static helpers
 * are those per-channel stages, and convertPixel is their only caller here.
 */
#include "engine/FrameExtractor/DolbyVisionStillConverter.h"

#include "engine/FrameExtractor/StillImage.h"

extern "C" {
#include <libavutil/dovi_meta.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace brisen {

namespace {

using Vector = std::array<double, 3>;

// Curve constants used only by pqToLinear.
constexpr double kInverseM1 = 6.277394636015326;
constexpr double kInverseM2 = 0.012683313515655966;
constexpr double kC1 = 0.8359375;
constexpr double kC2 = 18.8515625;
constexpr double kC3 = 18.6875;
// Input scale applied by toneCurve before the Hable curve.
constexpr double kExposure = 65.0;
constexpr double kWhiteScale = 0.7251293784387428; // hable(11.2)

// A zero denominator yields 0 instead of a division by zero.
double ratio(AVRational r) { return r.den == 0 ? 0.0 : static_cast<double>(r.num) / r.den; }

Vector multiply(const DolbyVisionStillConverter::Matrix& m, const Vector& v)
{
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Gives 0 at x = 0: (D*E)/(D*F) - E/F cancels, so black stays black.
double hable(double x)
{
    constexpr double A = 0.15, B = 0.50, C = 0.10, D = 0.20, E = 0.02, F = 0.30;
    return (x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F) - E / F;
}

// The colour metadata of a frame, ready for the per-pixel arithmetic.
struct DoviColour {
    // Largest code value of the base-layer depth, used to normalise samples to 0...1.
    double maxCode = 0;
    DolbyVisionStillConverter::Matrix ycc{};
    // Subtracted from each normalised component before the ycc matrix is applied.
    Vector offset{};
    DolbyVisionStillConverter::Matrix lmsToRgb{};
};

std::optional<DoviColour> readColour(const AVFrame& frame)
{
    const AVFrameSideData* side = av_frame_get_side_data(&frame, AV_FRAME_DATA_DOVI_METADATA);
    if (!side || !side->data || side->size == 0) return std::nullopt;
    const auto* meta = reinterpret_cast<const AVDOVIMetadata*>(side->data);
    // The header supplies the sample depth. It is checked before ldexp so that maxCode stays a
    // usable positive divisor.
    const int depth = av_dovi_get_header(meta)->bl_bit_depth;
    if (depth == 0 || depth > 62) return std::nullopt;
    const AVDOVIColorMetadata* colour = av_dovi_get_color(meta);
    DoviColour out;
    // For example, a depth of 10 gives 2^10 - 1 = 1023.
    out.maxCode = std::ldexp(1.0, depth) - 1.0;
    DolbyVisionStillConverter::Matrix lms{};
    for (int i = 0; i < 9; ++i) {
        out.ycc[i] = ratio(colour->ycc_to_rgb_matrix[i]);
        lms[i] = ratio(colour->rgb_to_lms_matrix[i]);
    }
    for (int i = 0; i < 3; ++i) out.offset[i] = ratio(colour->ycc_to_rgb_offset[i]);
    // The product is computed once per frame, so each pixel needs a single multiply for this
    // stage.
    out.lmsToRgb = DolbyVisionStillConverter::matMul(DolbyVisionStillConverter::kLmsToRgb, lms);
    return out;
}

std::uint16_t sample(const AVFrame& frame, int plane, int row, int column)
{
    std::uint16_t value = 0;
    // Each sample is two bytes, so the byte offset within the row is column * 2.
    const std::uint8_t* at = frame.data[plane] + static_cast<std::ptrdiff_t>(row) * frame.linesize[plane] + column * 2;
    std::memcpy(&value, at, 2); // little-endian words on a little-endian machine
    return value;
}

std::array<std::uint8_t, 3> convertPixel(const DoviColour& c, double y, double cb, double cr)
{
    Vector lms =
        multiply(c.ycc, {y / c.maxCode - c.offset[0], cb / c.maxCode - c.offset[1], cr / c.maxCode - c.offset[2]});
    // Negative components are clamped to 0 first, since pow of a negative base would give NaN.
    for (double& v : lms) v = DolbyVisionStillConverter::pqToLinear(std::max(v, 0.0));
    Vector rgb = multiply(c.lmsToRgb, lms);
    for (double& v : rgb) v = DolbyVisionStillConverter::toneCurve(v);
    const Vector out = multiply(DolbyVisionStillConverter::kBt2020ToBt709, rgb);
    std::array<std::uint8_t, 3> bytes{};
    // srgbByte already returns 0...255, so the narrowing cast keeps the value.
    for (int i = 0; i < 3; ++i) bytes[i] = static_cast<std::uint8_t>(DolbyVisionStillConverter::srgbByte(out[i]));
    return bytes;
}

} // namespace

// Row-major product c = a × b: c[r][col] sums a[r][k] * b[k][col] over k.
DolbyVisionStillConverter::Matrix DolbyVisionStillConverter::matMul(const Matrix& a, const Matrix& b)
{
    Matrix c{};
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            for (int k = 0; k < 3; ++k) c[r * 3 + col] += a[r * 3 + k] * b[k * 3 + col];
    return c;
}

double DolbyVisionStillConverter::pqToLinear(double value)
{
    // Values above 1 can push p past kC2 / kC3, where the denominator would reach zero or go
    // negative. The floor keeps the ratio finite, and with the clamped numerator it is never
    // negative. An input of 0 gives p = 0, a numerator of 0, and so 0.
    const double p = std::pow(value, kInverseM2);
    const double numerator = std::max(p - kC1, 0.0);
    double denominator = kC2 - kC3 * p;
    if (denominator <= 1e-6) denominator = 1e-6;
    return std::pow(numerator / denominator, kInverseM1);
}

double DolbyVisionStillConverter::toneCurve(double linear)
{
    // Non-positive and NaN inputs become 0, which hable maps to 0.
    const double exposed = linear > 0 ? linear * kExposure : 0.0;
    // Dividing by hable(11.2) sends an exposed value of 11.2 (a linear input of about 0.172) to
    // 1.0.
    return hable(exposed) / kWhiteScale;
}

int DolbyVisionStillConverter::srgbByte(double linear)
{
    const double v = std::clamp(linear, 0.0, 1.0);
    // Catches 0 and also NaN, which std::clamp passes through unchanged.
    if (!(v > 0)) return 0;
    // For example, 0.5 encodes to about 0.7354, and 0.7354 * 255 + 0.5 = 188.02 floors to 188.
    const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<int>(std::floor(std::min(encoded, 1.0) * 255.0 + 0.5));
}

QImage DolbyVisionStillConverter::makeImage(const AVFrame& frame, int targetWidth, AVRational sar)
{
    if (frame.format != AV_PIX_FMT_YUV420P10LE) return {};
    const auto colour = readColour(frame);
    if (!colour) return {};
    if (frame.width < 1 || frame.height < 1 || !frame.data[0] || !frame.data[1] || !frame.data[2]) return {};

    // If the target is missing or would upscale, the frame's own width is used.
    const int w = targetWidth > 0 && targetWidth < frame.width ? targetWidth : frame.width;
    const double num = sar.num >= 1 ? sar.num : 1;
    const double den = sar.den >= 1 ? sar.den : 1;
    // The SAR stretches the width, so the height shrinks by den / num. For example, a 1920×1080
    // frame at width 480 with SAR 1:1 gives 1080 * 480 / 1920 = 270.
    const double height = std::round(static_cast<double>(frame.height) * w * den / (frame.width * num));
    // The negated comparison also rejects NaN.
    if (!(height < 1 << 24)) return {};
    const int h = std::max(1, static_cast<int>(height));

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
    for (int i = 0; i < h; ++i) {
        // Nearest-neighbour source row. With a 1080-row frame and h = 270, output row 1 reads
        // source row 4.
        const int y = std::min(static_cast<int>(static_cast<long long>(frame.height) * i / h), frame.height - 1);
        for (int j = 0; j < w; ++j) {
            const int x = std::min(static_cast<int>(static_cast<long long>(frame.width) * j / w), frame.width - 1);
            // The chroma planes have half the resolution in both directions, so they are indexed
            // at (y/2, x/2).
            const auto rgb = convertPixel(*colour, sample(frame, 0, y, x), sample(frame, 1, y / 2, x / 2),
                                          sample(frame, 2, y / 2, x / 2));
            std::uint8_t* out = &bytes[(static_cast<std::size_t>(i) * w + j) * 4];
            out[0] = rgb[0];
            out[1] = rgb[1];
            out[2] = rgb[2];
            // Alpha, or the padding byte, is always opaque.
            out[3] = 255;
        }
    }
    return StillImage::fromPackedRGBX(w, h, std::move(bytes));
}

} // namespace brisen
