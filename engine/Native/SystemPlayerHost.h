#pragma once
// SystemPlayerHost: the engine's host for the system player on the native path. It plays the
// loopback HLS playlist of a remux session (or a remote HLS URL the facade hands over) and
// publishes the player's state for the facade.
//
// One player and one video surface for the host's whole life; each load() replaces the item,
// takes a new session number from a process-wide counter (the first load of the process is
// #1) and installs the item's observers; the next unload removes them. Every log line goes to
// the engine log's "engine" category and starts "[SystemPlayerHost] #" + the session number;
// URLs in them are redacted to scheme, host and last path component.
//
// Main thread only: operations, player calls, every write of a published value. Timed steps
// (the seek deadline, the deferred failure check, the settled-route sample) run through the
// injected scheduler and hop back to the main thread; none of them keeps the host alive, and
// none acts once the host is gone.
//
// On GStreamer (see plat::SystemPlayer for how its reports are derived):
// - A display rejection is a start-up failure with the player's own codes for a missing
//   decoder, formats that cannot be negotiated or a missing plugin.
// - A loader error that counts as a stall (kLoaderErrorStatusCode) is an error-log entry for a
//   failed fragment download (an HTTP error status, or a download the HLS client gave up on).
// - The in-place swap keeps the last frame on the surface: the surface is only cleared by a
//   full unload, and the new item's first frame replaces the old one.
#include "engine/MediaMetadata.h"
#include "engine/Native/DisplayRejection.h"
#include "engine/Native/NativeHostTimings.h"
#include "engine/TransportControllable.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/Published.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Dispatch/Subscription.h"
#include "platform/Media/PlayerItem.h"
#include "platform/Media/SystemPlayer.h"
#include "platform/Media/TimeControlStatus.h"
#include "platform/Media/VideoSurface.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace brisen {

// A cue of the subtitle stream the player shows, as its text output delivered it: plain text,
// start and end in seconds as the text output stamps them.
struct NativeSubtitleCue {
    std::string text;
    double start = 0;
    double end = 0;

    bool operator==(const NativeSubtitleCue&) const = default;
};

class SystemPlayerHost final : public TransportControllable {
public:
    // Error-log status code of a loader error that is reported as one more stall.
    static constexpr int kLoaderErrorStatusCode = -15628;

    // A host on a GStreamer system player with the default audio output and the system clock.
    SystemPlayerHost();
    // A host on the given player (tests give a null audio output or a FakePlayerBackend),
    // scheduling its timed steps on `scheduler`.
    explicit SystemPlayerHost(std::unique_ptr<plat::SystemPlayer> player, NativeHostTimings timings = {},
                              plat::Scheduler& scheduler = plat::Scheduler::system());
    ~SystemPlayerHost() override;
    SystemPlayerHost(const SystemPlayerHost&) = delete;
    SystemPlayerHost& operator=(const SystemPlayerHost&) = delete;

    // --- published values (only the host writes them) ---
    plat::Published<bool> isReady{false};
    plat::Published<double> currentTime{0.0};  // s; held still while a seek is in flight
    plat::Published<double> renderedTime{0.0}; // s; where the player is
    plat::Published<double> duration{0.0};     // s; 0 when indefinite
    plat::Published<float> rate{0.0f};
    plat::Published<std::optional<std::string>> failureMessage{std::nullopt};
    plat::Published<bool> didReachEnd{false};
    plat::Published<plat::TimeControlStatus> timeControlStatus{plat::TimeControlStatus::paused};
    plat::Published<int> stallCount{0};      // over the host's whole life
    plat::Published<int> endFailureCount{0}; // over the host's whole life
    plat::Published<std::optional<DisplayRejection>> pendingDisplayRejection{std::nullopt};
    // Each cue of the selected subtitle stream of the current item as it arrives (GStreamer
    // draws no subtitles itself: the engine's overlay shows them); none again with each load.
    plat::Published<std::optional<NativeSubtitleCue>> subtitleCue{std::nullopt};

    plat::SystemPlayer& systemPlayer() { return *m_player; }
    // The surface the engine's view shows; the same for every load.
    plat::VideoSurface& playerLayer() { return m_layer; }
    std::shared_ptr<plat::PlayerItem> playerItem() const { return m_playerItem; }

    int sessionID() const { return m_sessionID; }
    bool hasEverPlayed() const { return m_hasEverPlayed; }
    bool playIntent() const { return m_playIntent; }
    bool seekInFlight() const { return m_seekInFlight; }
    std::uint64_t seekGeneration() const { return m_seekGeneration; }

    // Metadata the facade hands over; kept, applied to no item.
    std::vector<MediaMetadata> pendingExternalMetadata;

    // What one load() plays and how.
    struct LoadRequest {
        std::string url;
        std::optional<double> startPosition = std::nullopt; // s; none: the item's start
        bool perFrameHDR = true;
        // The player starts where the item does (a live stream: at its edge) instead of seeking
        // to the start position.
        bool skipInitialSeek = false;
        double forwardBufferSeconds = 0; // 0: the player's own choice
        // A failure to play to the end is published as a failure, not counted and retried.
        bool surfaceEndFailures = false;
        // The old item stays on screen until the new one shows its first frame.
        bool inPlaceSwap = false;
        // Whether a seek may go to the player now (see plat::SystemPlayer::setSeekGate); nothing:
        // seeks go at once.
        std::function<bool()> seekReady = {};
    };
    // Replaces the item by one for the request's URL and installs its observers; does not start
    // playback. Never fails here: a URL that cannot be played shows up later as a failure.
    void load(const LoadRequest& request);
    // Removes the item's observers. In place: the player keeps its item, rate and picture until
    // the next load. Otherwise: pauses and empties the player and publishes zeros.
    void unloadCurrentItem(bool inPlaceSwap);

    // End of the last seekable range, s; 0 without an item or range.
    double seekableEnd() const;
    // End of the loaded range that holds the current position, s; never below the position.
    double bufferedEnd() const;

    void play() override;
    void pause() override;
    void setRate(float rate) override;
    float volume() const override;
    void setVolume(float volume) override;

    // Seeks exactly to `seconds`. True when the player reported the end of this seek (done, or
    // superseded by a newer one) before the deadline; false when the deadline passed first.
    // No deadline, or one of 0 or less, waits for the player alone; a deadline that is not a
    // finite number is treated as none. Only the newest seek moves currentTime/renderedTime.
    QCoro::Task<bool> seek(double seconds, std::optional<double> deadlineSeconds);

private:
    struct Observers;

    // Observation of the current item (SystemPlayerHost+Observation.cpp).
    void installObservers(const std::shared_ptr<plat::PlayerItem>& item);
    void onLayerReadyChanged(int sid, plat::Clock::TimePoint loadStart);
    void onItemStatus(int sid, const std::shared_ptr<plat::PlayerItem>& item);
    void applyItemStatus(const std::shared_ptr<plat::PlayerItem>& item);
    void onRate(int sid);
    void onTimeControl(int sid);
    void onErrorLogEntry(int sid);
    void onAccessLogEntry(int sid);
    void onFailedToPlayToEnd(int sid, const plat::PlayerError& error);
    void onPlaybackStalled(int sid);
    void onDidPlayToEnd(int sid);
    void onPeriodicTime(double seconds);
    void sampleSettledRoute();
    // Subtitle output of the current item (SystemPlayerHost+Subtitles.cpp).
    void installSubtitleObserver(plat::PlayerItem* item, QObject* context);
    // The entry's status code, with a failed fragment download reported as kLoaderErrorStatusCode.
    static int loaderStatusCode(const plat::ErrorLogEvent& event);

    // Seek and failures (SystemPlayerHost+Seek.cpp).
    void handleItemFailed(const std::string& message, const std::shared_ptr<plat::PlayerItem>& item);
    void confirmDeferredFailure(std::int64_t token, const std::weak_ptr<plat::PlayerItem>& item, double clockAtFailure,
                                const std::string& message);
    void completeSeek(std::uint64_t generation);
    void expireSeek(std::uint64_t generation);

    // Diagnostics (SystemPlayerHost+Diagnostics.cpp).
    void logFailureDump(int sid, const plat::PlayerItem& item) const;
    static void startAssetKeyProbe(const std::shared_ptr<plat::PlayerItem>& item, int sid, const std::string& url);
    static void dumpAssetTracks(const plat::PlayerItem& item, int sid, const std::string& reason);
    static void dumpFailedItemTracks(const plat::PlayerItem& item, int sid);
    static void dumpPlayerItemTracks(const plat::PlayerItem& item, int sid);

    // Runs `work` on the main thread after `delay`, unless the host is gone by then.
    void after(NativeHostTimings::Seconds delay, std::function<void()> work);
    // Runs `work` on a later turn of the main thread, unless the host is gone by then.
    void onMain(std::function<void()> work);
    void log(const std::string& text) const;
    void log(int sid, const std::string& text) const;
    double elapsedSinceLoad() const;

    std::unique_ptr<plat::SystemPlayer> m_player;
    plat::VideoSurface m_layer;
    NativeHostTimings m_timings;
    plat::Scheduler& m_scheduler;
    std::unique_ptr<QObject> m_context;                      // receiver of queued host work; dies with the host
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // weak copies tell timers the host lives

    std::shared_ptr<plat::PlayerItem> m_playerItem;
    std::unique_ptr<Observers> m_observers; // the current item's registrations; null when none
    std::int64_t m_failureConfirmToken = 0;
    bool m_hasEverPlayed = false;
    std::uint64_t m_seekGeneration = 0;
    bool m_seekInFlight = false;
    bool m_didSampleSettledRoute = false;
    bool m_playIntent = false;
    bool m_perFrameHDR = false;
    plat::Clock::TimePoint m_loadStartTime;
    int m_accessLogCount = 0;
    bool m_surfaceEndFailures = false;
    int m_sessionID = 0;
};

} // namespace brisen
