// The live ingest loop: resolve the playlist, join, refresh, fetch, decrypt, classify, feed.
#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/HLSIngest/HLSLiveIngestReader.h"
#include "engine/IO/HLSIngest/HLSSegmentDecryptor.h"
#include "engine/IO/HLSIngest/HLSTransportError.h"
#include "engine/Support/UrlPath.h"
#include "platform/Net/UrlReference.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace brisen {

namespace {

void ingestLog(const std::string& line) { EngineLog::emit("[HLSIngest] " + line); }

// The "joined" line's whole seconds; a sum that is not a finite 64-bit figure shows as "?".
std::string wholeSeconds(const std::vector<HLSMediaSegment>& batch)
{
    double sum = 0;
    for (const auto& segment : batch) sum += segment.duration;
    if (!std::isfinite(sum) || sum >= 9.2e18 || sum <= -9.2e18) return "?";
    return std::to_string(static_cast<std::int64_t>(sum));
}

std::chrono::milliseconds pollInterval(double targetDuration, const HLSIngestTimings& timings)
{
    const double wanted = timings.pollFactor * targetDuration * 1000.0;
    const auto low = static_cast<double>(timings.pollMin.count());
    const auto high = static_cast<double>(timings.pollMax.count());
    if (std::isnan(wanted) || wanted < low) return timings.pollMin;
    if (wanted > high) return timings.pollMax;
    return std::chrono::milliseconds(static_cast<std::int64_t>(wanted));
}

// How long a stream may list no new segment before it counts as stalled: the outage budget
// beyond two target durations. A target duration that is not a positive figure counts as none,
// and one longer than the budget as the budget, so a nonsense figure cannot keep a dead stream going.
plat::Clock::Duration stallSpan(double targetDuration, const HLSIngestTimings& timings)
{
    const double budgetSeconds = std::chrono::duration<double>(timings.outageBudget).count();
    const double gap = targetDuration > 0 ? std::min(targetDuration, budgetSeconds) : 0.0;
    return timings.outageBudget +
        std::chrono::duration_cast<plat::Clock::Duration>(std::chrono::duration<double>(2 * gap));
}

} // namespace

struct HLSLiveIngestReader::IngestRun {
    std::string mediaURL;
    HLSPlaylistTracker tracker;
    std::chrono::milliseconds pollInterval{1000};
    plat::Clock::TimePoint lastNewSegmentAt; // when a playlist last brought new segments
    bool firstSegmentClassified = false;
    bool encryptionNoticeLogged = false;
};

void HLSLiveIngestReader::runIngest()
{
    try {
        ingest();
    } catch (const plat::CancellationError&) {
    } catch (const HLSIngestError& error) {
        endOnError(error);
    } catch (const HLSTransportError& error) {
        if (!ingestToken_.isCancelled() && error.failure() != plat::CurlTransfer::Failure::cancelled)
            endOnTransportError(error.what());
    } catch (const std::exception& error) {
        if (!ingestToken_.isCancelled()) endOnTransportError(error.what());
    }
    fetcher_.invalidate();
    settleFormat();
}

void HLSLiveIngestReader::endOnError(const HLSIngestError& error)
{
    {
        std::lock_guard guard(startLock_);
        terminalError_ = error;
    }
    ingestLog("terminal: " + error.description());
    fifo_.cancel();
}

void HLSLiveIngestReader::endOnTransportError(const std::string& description)
{
    {
        std::lock_guard guard(startLock_);
        terminalError_ = HLSIngestError::playlistUnreachable(-1);
    }
    ingestLog("terminal (transport): " + description);
    fifo_.cancel();
}

void HLSLiveIngestReader::ingest()
{
    ResolvedMedia resolved = resolveMediaPlaylistURL();
    IngestRun run;
    run.mediaURL = resolved.url;
    run.lastNewSegmentAt = clock_->now();
    ingestToken_.throwIfCancelled();
    std::optional<HLSMediaPlaylist> pending = std::move(resolved.playlist);
    for (;;) {
        const HLSMediaPlaylist playlist = pending ? std::move(*pending) : refreshMediaPlaylist(run.mediaURL);
        pending.reset();
        checkPlaylist(playlist, run);
        const auto batch = run.tracker.newSegments(playlist);
        if (!batch.empty()) run.lastNewSegmentAt = clock_->now();
        if (isStalled(playlist, run)) throw HLSIngestError::ingestStalled();
        if (!run.firstSegmentClassified && !batch.empty())
            ingestLog("joined " + std::to_string(batch.size()) + " segment(s), ~" + wholeSeconds(batch) +
                      "s behind the live edge");
        if (batch.empty() && !playlist.hasEndList) {
            if (!clock_->pause(run.pollInterval, ingestToken_)) return;
            continue;
        }
        for (const auto& segment : batch)
            if (!handleSegment(segment, run)) return;
        if (playlist.hasEndList) {
            fifo_.finish();
            return;
        }
        ingestToken_.throwIfCancelled();
    }
}

HLSMediaPlaylist HLSLiveIngestReader::refreshMediaPlaylist(const std::string& url)
{
    auto fetched = fetcher_.fetchPlaylistWithRetry(url);
    auto* media = std::get_if<HLSMediaPlaylist>(&fetched.playlist);
    if (!media) throw HLSIngestError::playlistInvalid("expected media playlist on refresh");
    return std::move(*media);
}

void HLSLiveIngestReader::checkPlaylist(const HLSMediaPlaylist& playlist, IngestRun& run)
{
    {
        std::lock_guard guard(startLock_);
        if (!upstreamTargetDuration_) upstreamTargetDuration_ = playlist.targetDuration;
    }
    if (playlist.hasUnsupportedEncryption) throw HLSIngestError::encryptedNotSupported();
    if (playlist.isEncrypted && !run.encryptionNoticeLogged) {
        ingestLog("AES-128 clear-key stream: decrypting segments inline (direct play)");
        run.encryptionNoticeLogged = true;
    }
    if (playlist.hasInitSection) throw HLSIngestError::unsupportedSegmentFormat();
    run.pollInterval = pollInterval(playlist.targetDuration, configuration_.timings);
}

// Enough refreshes in a row brought nothing new, and for long enough that a packager restarting
// within the outage budget would have listed a segment again.
bool HLSLiveIngestReader::isStalled(const HLSMediaPlaylist& playlist, const IngestRun& run) const
{
    const auto& timings = configuration_.timings;
    if (run.tracker.emptyRefreshCount < timings.stallRefreshLimit) return false;
    return clock_->now() - run.lastNewSegmentAt >= stallSpan(playlist.targetDuration, timings);
}

// False when the loop should end quietly (cancelled, or the FIFO refused the bytes).
bool HLSLiveIngestReader::handleSegment(const HLSMediaSegment& segment, IngestRun& run)
{
    if (ingestToken_.isCancelled()) return false;
    // The URI as written may carry a signed token; the log keeps only its last path component.
    if (segment.discontinuityBefore) ingestLog("discontinuity seam before segment " + lastPathComponent(segment.uri));
    const auto url = plat::resolveUrlReference(run.mediaURL, segment.uri);
    if (!url) throw HLSIngestError::playlistInvalid("unresolvable segment URI");
    auto bytes = fetcher_.fetchSegment(*url);
    if (bytes.empty()) return true;
    if (segment.crypt) bytes = decryptSegment(bytes, *segment.crypt, run.mediaURL);
    if (!run.firstSegmentClassified) {
        classifyFirstSegment(bytes);
        run.firstSegmentClassified = true;
    }
    return fifo_.write(std::move(bytes));
}

std::vector<std::uint8_t> HLSLiveIngestReader::decryptSegment(const std::vector<std::uint8_t>& ciphertext,
                                                              const HLSSegmentCrypt& crypt,
                                                              const std::string& playlistURL)
{
    const auto keyURL = HLSSegmentDecryptor::keyURL(crypt.keyURI, playlistURL);
    if (!keyURL) throw HLSIngestError::segmentDecryptFailed(std::string(HLSSegmentDecryptor::unresolvableKeyReason));
    const auto key = fetcher_.fetchKey(*keyURL);
    auto clear = HLSSegmentDecryptor::decryptAES128CBC(ciphertext, key, crypt.iv);
    if (!clear)
        throw HLSIngestError::segmentDecryptFailed(
            HLSSegmentDecryptor::failureReason(key.size(), crypt.iv.size(), ciphertext.size()));
    return std::move(*clear);
}

void HLSLiveIngestReader::classifyFirstSegment(const std::vector<std::uint8_t>& clearBytes)
{
    publishSegmentFormat(LiveSegmentFormatHint::forFirstSegment(clearBytes, role_));
}

} // namespace brisen
