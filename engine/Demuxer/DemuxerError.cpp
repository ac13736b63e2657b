#include "engine/Demuxer/DemuxerError.h"

extern "C" {
#include <libavutil/error.h>
}

#include <array>
#include <cerrno>

namespace brisen {

DemuxerError::DemuxerError(Kind kind, int32_t code, std::string text)
    : kind_(kind)
    , code_(code)
    , text_(std::move(text))
{
    const std::string codeText = "code " + std::to_string(code_);
    description_ = toString(kind_) + ": ";
    // The reader's I/O error is a transport that failed. Before the source opened it was never
    // reached (nothing listens, no route, a reset before any byte): a network failure. Once it
    // opened, a live source that ends this way is lost (its reader gave up reconnecting).
    if (code_ == AVERROR(EIO) && kind_ == Kind::openFailed)
        description_ += "network failure, the source could not be reached (" + text_ + ", " + codeText + ")";
    else if (code_ == AVERROR(EIO))
        description_ += "live source lost (" + text_ + ", " + codeText + ")";
    else
        description_ += text_ + " (" + codeText + ")";
}

DemuxerError DemuxerError::openFailed(int32_t code, std::string detail)
{
    return {Kind::openFailed, code, detail.empty() ? ffmpegErrorText(code) : std::move(detail)};
}

DemuxerError DemuxerError::streamInfoFailed(int32_t code)
{
    return {Kind::streamInfoFailed, code, ffmpegErrorText(code)};
}

DemuxerError DemuxerError::readFailed(int32_t code) { return {Kind::readFailed, code, ffmpegErrorText(code)}; }

std::string DemuxerError::toString(Kind kind)
{
    switch (kind) {
    case Kind::openFailed: return "open failed";
    case Kind::streamInfoFailed: return "stream analysis failed";
    case Kind::readFailed: return "read failed";
    }
    return "demuxer error";
}

std::string DemuxerError::ffmpegErrorText(int32_t code)
{
    std::array<char, AV_ERROR_MAX_STRING_SIZE> buffer{};
    if (av_strerror(code, buffer.data(), buffer.size()) < 0) return "FFmpeg error " + std::to_string(code);
    return buffer.data();
}

bool DemuxerError::isNetworkOrigin() const
{
    switch (code_) {
    case AVERROR(EIO):
    case AVERROR(ETIMEDOUT):
    case AVERROR(ECONNRESET):
    case AVERROR(ECONNREFUSED):
    case AVERROR(ENETUNREACH):
    case AVERROR(EHOSTUNREACH):
    case AVERROR_HTTP_BAD_REQUEST:
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR_HTTP_FORBIDDEN:
    case AVERROR_HTTP_NOT_FOUND:
    case AVERROR_HTTP_OTHER_4XX:
    case AVERROR_HTTP_SERVER_ERROR: return true;
    default: return false;
    }
}

} // namespace brisen
