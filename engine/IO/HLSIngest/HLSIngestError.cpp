/*
 * Builds the ingest's error values. Each named factory fills in its kind with a status or a reason
 * through the private constructor. The constructor composes the description text once, so what()
 * returns a pointer into a member that lives as long as the error.
 */
#include "engine/IO/HLSIngest/HLSIngestError.h"

namespace brisen {

namespace {

// Only playlistUnreachable shows its status, and only playlistInvalid and segmentDecryptFailed
// show their reason; status 503 gives "playlistUnreachable(503)".
std::string describe(HLSIngestError::Kind kind, std::int64_t status, const std::string& reason)
{
    using Kind = HLSIngestError::Kind;
    switch (kind) {
    case Kind::playlistUnreachable: return "playlistUnreachable(" + std::to_string(status) + ")";
    case Kind::playlistInvalid: return "playlistInvalid(" + reason + ")";
    case Kind::segmentDecryptFailed: return "segmentDecryptFailed(" + reason + ")";
    case Kind::encryptedNotSupported: return "encryptedNotSupported";
    case Kind::unsupportedSegmentFormat: return "unsupportedSegmentFormat";
    case Kind::ingestStalled: return "ingestStalled";
    case Kind::demuxedAudioNotSupported: return "demuxedAudioNotSupported";
    }
    // Reached only for a Kind outside the listed enumerators, such as one made by a cast.
    return "unsupportedSegmentFormat";
}

} // namespace

HLSIngestError::HLSIngestError(Kind kind, std::int64_t status, std::string reason)
    : kind_(kind)
    , status_(status)
    , reason_(std::move(reason))
    , description_(describe(kind_, status_, reason_))
{
}

HLSIngestError HLSIngestError::playlistUnreachable(std::int64_t status)
{
    // The factories that take no status store 0, and operator== compares that too.
    return {Kind::playlistUnreachable, status, {}};
}
HLSIngestError HLSIngestError::playlistInvalid(std::string reason)
{
    return {Kind::playlistInvalid, 0, std::move(reason)};
}
HLSIngestError HLSIngestError::segmentDecryptFailed(std::string reason)
{
    return {Kind::segmentDecryptFailed, 0, std::move(reason)};
}
HLSIngestError HLSIngestError::encryptedNotSupported() { return {Kind::encryptedNotSupported, 0, {}}; }
HLSIngestError HLSIngestError::unsupportedSegmentFormat() { return {Kind::unsupportedSegmentFormat, 0, {}}; }
HLSIngestError HLSIngestError::ingestStalled() { return {Kind::ingestStalled, 0, {}}; }
HLSIngestError HLSIngestError::demuxedAudioNotSupported() { return {Kind::demuxedAudioNotSupported, 0, {}}; }

} // namespace brisen
