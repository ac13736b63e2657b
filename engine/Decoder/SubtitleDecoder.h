#pragma once

#include "engine/Decoder/SubtitleDecoderError.h"
#include "engine/IO/HTTP/ReaderTimings.h"
#include "engine/Subtitles/Cues/SubtitleCue.h"
#include "platform/Dispatch/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class WorkerPool;
}

namespace brisen {

// What one sidecar decode gives: every accepted cue sorted by start (stable), and the ASS
// script header when markup was kept and the file carries one.
struct SidecarDecodeResult {
    std::vector<SubtitleCue> cues;
    std::optional<std::string> assHeader;
};

// Decodes a whole sidecar subtitle file (SubRip, ASS/SSA or WebVTT) into text cues in one pass.
//
// Sources: http and https URLs (scheme compared without case) through the engine's HTTP reader
// with the given headers; a file URL or absolute path through FFmpeg's "file" protocol only. Any
// other scheme is refused with openFailed. Either way FFmpeg may only pick a subtitle demuxer
// ("srt", "ass", "webvtt"), so a media file or playlist posing as a sidecar is refused rather
// than probed, and it can open nothing further.
//
// Text is read as the app's subtitle services read it (plat::decodeSubtitleBytes): a UTF-16 file,
// with or without a byte-order mark, is turned into UTF-8 before FFmpeg reads it, and an event
// (or the ASS header) that is not valid UTF-8 is read as Windows Arabic.
//
// Cancellation ends the read at the next packet (or before the first) and the cues so far are
// returned, with `complete` false in the sync form; over HTTP it also closes the reader so a
// blocked read fails fast. A read error that is not the end of the file ends the read too,
// and is reported through `complete` = false, so callers never mistake a cut file for a whole
// one.
namespace SubtitleDecoder {

struct Options {
    // The HTTP reader's waits (tests shrink them) and extra trusted certificates.
    ReaderTimings readerTimings{};
    std::string extraCaPem{};
};

struct SyncResult {
    SidecarDecodeResult result;
    // Read to the end of the file, not cut by an error or a cancellation.
    bool complete = false;
};

// Blocking; call off the main thread. Throws SubtitleDecoderError, or the HTTP reader's own
// open error unchanged.
SyncResult decodeFileSync(const std::string& url, const std::map<std::string, std::string>& httpHeaders,
                          bool preserveASSMarkup, const plat::CancelToken& cancel, const Options& options = {});

// The same on `pool`, awaited by the calling coroutine (which needs an event loop); cancelling
// `cancel` wakes the decode. Errors are rethrown on the awaiting thread.
QCoro::Task<SyncResult> decodeFile(std::string url, std::map<std::string, std::string> httpHeaders,
                                   bool preserveASSMarkup, plat::CancelToken cancel, plat::WorkerPool& pool,
                                   Options options = {});

// The FFmpeg demuxers a sidecar may be read with.
inline constexpr const char* kFormatWhitelist = "srt,ass,webvtt";

} // namespace SubtitleDecoder

} // namespace brisen
