// Native recovery stages: a nudge seek, a fresh item for the same URL, and the once-per-load
// switch from the master to the media playlist when the display path rejects the master.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"

#include "engine/Native/DisplayRejection.h"
#include "engine/Native/SystemPlayerHost.h"
#include "engine/Support/NumberText.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "platform/Media/PlayerError.h"
#include "platform/Media/PlayerItem.h"
#include "platform/Media/SystemPlayer.h"

namespace brisen {

namespace {

// Builds the target for a log line. When a pending recovery seek sets the target apart from the
// frozen clock, both are shown: target 12.5 with clock 10 gives "12.50s (requested seek target;
// frozen clock 10.00s)".
std::string targetText(double target, double position)
{
    std::string text = numberText("%.2f", target) + "s";
    if (target != position) text += " (requested seek target; frozen clock " + numberText("%.2f", position) + "s)";
    return text;
}

// The rejections that may come from the master's renditions: the media playlist alone may
// still play. A missing plugin fails either way.
bool masterMayBeTheCause(int code)
{
    // Only these two codes allow the media-playlist fallback. Any other rejection code sends
    // fallBackToMediaPlaylist straight to the error state.
    return code == plat::PlayerError::missingDecoder || code == plat::PlayerError::notNegotiated;
}

} // namespace

void BrisenEngine::reengageStalledConsumer(double position, const std::string& trigger)
{
    plat::SystemPlayer* player = m_currentSystemPlayer.value();
    // Without a host, player or current item there is nothing to nudge, so the call returns
    // without logging.
    if (!m_nativeHost || !player || !player->currentItem()) return;
    // A paused player is not stalled. The nudge ends with play(), so nudging here would restart
    // playback the user paused.
    if (player->timeControlStatus() == plat::TimeControlStatus::paused) return;
    // A recovery seek still pending wins over the clock's position, because that position froze
    // where the stall began.
    const double target = (m_pendingRecoverySeek ? m_pendingRecoverySeek->target : position);
    m_stallRecoveryWindowUntil =
        now() + std::chrono::duration_cast<plat::Clock::Duration>(m_env.timings.stallRecoveryWindow);
    log("re-engaging stalled system player (" + trigger + "): nudge seek to " + targetText(target, position));
    // Earlier seeks are cancelled so the exact seek to the target does not queue behind them.
    player->cancelPendingSeeks();
    player->seek(target, plat::SeekTolerance::exact, {});
    m_nativeHost->play();
}

void BrisenEngine::reloadStalledConsumerItem(double position, bool allowPausedConsumer, const std::string& cause)
{
    plat::SystemPlayer* player = m_currentSystemPlayer.value();
    if (!m_nativeHost || !player) return;
    const auto item = player->currentItem();
    // The reload reuses the item's own URL, so an item without one cannot be reloaded.
    if (!item || item->url().empty()) return;
    // allowPausedConsumer lets a caller reload a paused player. The nudge path never allows that.
    if (player->timeControlStatus() == plat::TimeControlStatus::paused && !allowPausedConsumer) return;
    const double target = (m_pendingRecoverySeek ? m_pendingRecoverySeek->target : position);
    m_stallRecoveryWindowUntil =
        now() + std::chrono::duration_cast<plat::Clock::Duration>(m_env.timings.stallRecoveryWindow);
    log(cause + "; reloading item at " + targetText(target, position) + " (same URL, same host)");
    const std::string url = item->url();
    // Same URL and same host: the item is swapped in place and starts at the target.
    // nativeSeekGate() is passed as its seekReady.
    m_nativeHost->load({.url = url,
                        .startPosition = target,
                        .forwardBufferSeconds = m_env.timings.nativeForwardBuffer,
                        .inPlaceSwap = true,
                        .seekReady = nativeSeekGate()});
    m_nativeHost->play();
    // The fresh item replaces the old one, so the native subtitle selection is applied again.
    reapplyNativeSubtitleAfterItemReload();
}

void BrisenEngine::fallBackToMediaPlaylist(const DisplayRejection& rejection)
{
    std::optional<std::string> mediaURL;
    // The && chain short-circuits. mediaURL is only assigned once every earlier check holds, and a
    // session with no media playlist URL also leaves applies false.
    const bool applies = m_nativeHost && nativeSession() && masterMayBeTheCause(rejection.code) &&
        nativeSession()->servingMasterPlaylist() && !m_masterFallbackUsed &&
        (mediaURL = nativeSession()->mediaPlaylistURL()).has_value();
    if (!applies) {
        setState(PlaybackState::error(rejection.message));
        return;
    }
    // This flag is set before the new load. A rejection of the media playlist then fails the check
    // above and ends in the error state, so the switch happens at most once per load.
    m_masterFallbackUsed = true;
    // The session stops reporting the master, so servingMasterPlaylist() also blocks a repeat.
    nativeSession()->setServingMasterPlaylist(false);
    // Playback resumes from the last native video start position, not from the clock.
    const double position = m_lastNativeVideoStartPosition;
    EngineLog::emit("[BrisenEngine] display rejected the master (code=" + std::to_string(rejection.code) +
                        "); falling back to media playlist (SDR tone-mapping, no CC/subtitle renditions) at " +
                        numberText("%.2f", position) + "s",
                    EngineLog::Category::session);
    m_nativeHost->load({.url = *mediaURL,
                        .startPosition = position,
                        .forwardBufferSeconds = m_env.timings.nativeForwardBuffer,
                        .inPlaceSwap = true,
                        .seekReady = nativeSeekGate()});
    m_nativeHost->play();
}

} // namespace brisen
