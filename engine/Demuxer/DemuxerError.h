#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace brisen {

// A failed open, stream analysis or packet read of a Demuxer. It carries FFmpeg's return code
// (negative; -1 when the format context could not even be allocated) and FFmpeg's text for
// it, so a message shown to the user says what went wrong ("Server returned 404 Not Found",
// "Invalid data found when processing input").
class DemuxerError : public std::exception {
public:
    enum class Kind { openFailed, streamInfoFailed, readFailed };

    static DemuxerError openFailed(int32_t code, std::string detail = {});
    static DemuxerError streamInfoFailed(int32_t code);
    static DemuxerError readFailed(int32_t code);

    Kind kind() const { return kind_; }
    int32_t code() const { return code_; }
    // FFmpeg's text for the code, or the detail given at construction.
    const std::string& ffmpegText() const { return text_; }
    // The source went away on the network (I/O error, time-out, refused, an HTTP error status):
    // a live source is then reported as lost rather than undecodable.
    bool isNetworkOrigin() const;
    // "open failed: Server returned 404 Not Found (code -875574520)"; an I/O error reads
    // "open failed: network failure, the source could not be reached (Input/output error,
    // code -5)" at the open and "... live source lost (Input/output error, code -5)" after it.
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const DemuxerError& other) const { return kind_ == other.kind_ && code_ == other.code_; }

    static std::string toString(Kind kind);
    // av_strerror's text for any FFmpeg code.
    static std::string ffmpegErrorText(int32_t code);

private:
    DemuxerError(Kind kind, int32_t code, std::string text);

    Kind kind_;
    int32_t code_;
    std::string text_;
    std::string description_;
};

} // namespace brisen
