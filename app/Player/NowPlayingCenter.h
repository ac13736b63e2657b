#pragma once
// NowPlayingCenter: where the desktop learns what the player plays and from where its media
// keys and widgets send commands. The real one is MprisNowPlayingCenter (MPRIS 2 on the session
// bus); NowPlayingManager is its one writer per player model.
//
// Main thread only. Commands arrive on the main thread.
#include <QString>

#include <functional>
#include <optional>

namespace vezl {

class NowPlayingCenter {
public:
    enum class State { stopped, playing, paused };

    struct Info {
        QString title;
        std::optional<QString> subtitle;
        bool isLive = false;
        std::optional<QString> artworkUrl; // a local file URL
        double elapsedSec = 0;
        std::optional<double> durationSec; // only when above 0
        float rate = 0;
        bool operator==(const Info&) const = default;
    };

    // The handlers of one activation; the skip and position ones are absent for live media.
    struct Commands {
        std::function<void()> play;
        std::function<void()> pause;
        std::function<void()> togglePlayPause;
        std::function<void()> skipForward;
        std::function<void()> skipBackward;
        std::function<void(double positionSec)> changePosition;
    };

    virtual ~NowPlayingCenter() = default;
    // Nothing clears what is shown.
    virtual void setInfo(const std::optional<Info>& info) = 0;
    virtual void setState(State state) = 0;
    // Replaces every registered handler (none removes them all).
    virtual void setCommands(std::optional<Commands> commands) = 0;
    // The position jumped: listeners are told (MPRIS "Seeked").
    virtual void positionJumped(double positionSec) = 0;
};

} // namespace vezl
