#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace brisen {

// The one error of the live HLS ingest: every failure the playlist parser, the fetches, the
// decryption and the segment classification detect is one of these cases. The ingest loop stores
// the one that ended it as its reader's terminal error and logs description().
class HLSIngestError : public std::exception {
public:
    enum class Kind {
        playlistUnreachable,  // status: the HTTP status, -1 when there was no HTTP answer
        playlistInvalid,      // reason
        segmentDecryptFailed, // reason
        encryptedNotSupported,
        unsupportedSegmentFormat,
        ingestStalled,
        demuxedAudioNotSupported,
    };

    static HLSIngestError playlistUnreachable(std::int64_t status);
    static HLSIngestError playlistInvalid(std::string reason);
    static HLSIngestError segmentDecryptFailed(std::string reason);
    static HLSIngestError encryptedNotSupported();
    static HLSIngestError unsupportedSegmentFormat();
    static HLSIngestError ingestStalled();
    static HLSIngestError demuxedAudioNotSupported();

    Kind kind() const { return kind_; }
    // The HTTP status of playlistUnreachable; 0 for every other case.
    std::int64_t status() const { return status_; }
    // The reason of playlistInvalid and segmentDecryptFailed; empty for every other case.
    const std::string& reason() const { return reason_; }

    // "playlistUnreachable(503)", "playlistInvalid(no segments)", "ingestStalled" ...
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // Same case and equal payload.
    bool operator==(const HLSIngestError& other) const
    {
        return kind_ == other.kind_ && status_ == other.status_ && reason_ == other.reason_;
    }

private:
    HLSIngestError(Kind kind, std::int64_t status, std::string reason);

    Kind kind_;
    std::int64_t status_ = 0;
    std::string reason_;
    std::string description_;
};

} // namespace brisen
