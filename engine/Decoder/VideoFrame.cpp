#include "engine/Decoder/VideoFrame.h"

namespace brisen {

namespace {
// Rows start on 64-byte boundaries so the scaler's vector code writes whole lines.
constexpr int kRowAlignment = 64;

int alignedRow(int bytes) { return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment; }
} // namespace

VideoFrame::VideoFrame(int width, int height, PixelFormat format)
    : width_(width)
    , height_(height)
    , format_(format)
{
    const int lumaRow = alignedRow(width * bytesPerSample());
    const int chromaRow = alignedRow(((width + 1) / 2) * 2 * bytesPerSample());
    strides_ = {lumaRow, chromaRow};
    offsets_ = {0, static_cast<std::size_t>(lumaRow) * static_cast<std::size_t>(height)};
    data_.resize(offsets_[1] + static_cast<std::size_t>(chromaRow) * static_cast<std::size_t>(rows(1)) + kRowAlignment);
}

} // namespace brisen
