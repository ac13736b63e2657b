#pragma once
// Reaches the facade's private inputs of the phase and seek-signal rules, and its native host,
// so their rules can be driven case by case.
#include "engine/Facade/BrisenEngine.h"
#include "engine/Native/DisplayRejection.h"

namespace brisen {

class BrisenEngineTestAccess {
public:
    static void setState(BrisenEngine& e, PlaybackState s) { e.setState(std::move(s)); }
    static void setBuffering(BrisenEngine& e, bool b) { e.setBuffering(b); }
    static void setReaderStall(BrisenEngine& e, ReaderNetworkPhase p) { e.setReaderStall(p); }
    static void setSeekFlags(BrisenEngine& e, bool programmatic, bool native, std::optional<double> target)
    {
        e.m_programmaticSeekInFlight = programmatic;
        e.m_nativeScrubSeekInFlight = native;
        e.recomputeSeekSignal(target);
    }
    // Gives the engine a native host (as a native start does) without a session.
    static SystemPlayerHost& adoptNativeHost(BrisenEngine& e) { return e.adoptNativeHost(); }
    static void subscribeNativeHost(BrisenEngine& e) { e.subscribeNativeHost(*e.m_nativeHost); }
    static void setPlaylistShift(BrisenEngine& e, double shift) { e.m_playlistShiftSeconds = shift; }
    static void shiftChanged(BrisenEngine& e, double shift) { e.onPlaylistShiftChanged(shift); }
    static void shiftRebased(BrisenEngine& e, double shift, double at) { e.onPlaylistShiftRebased(shift, at); }
    static size_t seamCount(const BrisenEngine& e) { return e.m_liveShiftSeams.size(); }
    static void wedge(BrisenEngine& e, double position) { e.onConsumerReengageNeeded(position); }
    static plat::TaskHandle stallFollowUp(const BrisenEngine& e) { return e.m_stallReengageTask; }
    static plat::TaskHandle itemDeathFollowUp(const BrisenEngine& e) { return e.m_itemDeathConfirmTask; }
    static void setDuration(BrisenEngine& e, double d) { e.m_duration = d; }
    // A live session whose window ends at `edge` and reaches `window` s back (none: no DVR).
    static void setLive(BrisenEngine& e, double edge, std::optional<double> window)
    {
        e.m_isLive = true;
        e.m_liveWindow = LiveWindow{window, edge, 0};
    }
    static std::optional<LiveWindow> liveWindow(const BrisenEngine& e) { return e.m_liveWindow; }
    static std::uint64_t seekGeneration(const BrisenEngine& e) { return e.m_seekGeneration; }
    static void dropCustomReader(BrisenEngine& e) { e.m_customReader.reset(); }
    static void armLiveReloadWatchdog(BrisenEngine& e) { e.armLiveReloadWatchdog(e.m_loadGeneration); }
    static void rejectDisplay(BrisenEngine& e, const DisplayRejection& r) { e.fallBackToMediaPlaylist(r); }
    // The live window as a live load leaves it (edge and playhead 0), and its operations.
    static void beginLiveWindow(BrisenEngine& e, std::optional<double> window)
    {
        e.m_isLive = true;
        e.m_liveWindow = LiveWindow{window, 0, 0};
    }
    static void publishLiveWindow(BrisenEngine& e, double edge) { e.publishLiveWindow(edge); }
    static void clampLiveResume(BrisenEngine& e) { e.clampLiveResumeIfBehindWindow(); }
    static void startLiveWindowTimer(BrisenEngine& e) { e.startLiveWindowTimer(*e.m_nativeHost); }
    static std::optional<double> usableDvrWindow(std::optional<double> w) { return BrisenEngine::usableDvrWindow(w); }
};

} // namespace brisen
