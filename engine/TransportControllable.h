#pragma once
// TransportControllable: what the facade drives on the active playback host. Every call comes
// from the main thread, in the order of the user's actions; hosts apply what they get without
// further checks (the facade clamps the rate first, see clampRate()). Seeking, loading and
// stopping are not part of it: each host offers its own.
//
// Each host also declares the common published state itself, with these names and types:
// isReady (bool, false), currentTime (double s, 0), duration (double s, 0), rate (float, 0),
// failureMessage (optional string), didReachEnd (bool, false); hosts on the system player add
// timeControlStatus.
#include <optional>

namespace brisen {

class TransportControllable {
public:
    virtual ~TransportControllable() = default;

    // Start or resume at the host's remembered rate.
    virtual void play() = 0;
    // Stop the clock where it stands.
    virtual void pause() = 0;
    // 1.0 is normal speed.
    virtual void setRate(float rate) = 0;
    // Output gain, 0.0 to 1.0.
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;

    // Highest rate the facade passes on: 3.0 while either audio-only host plays, else 2.0.
    static constexpr float kMaxAudioRate = 3.0f;
    static constexpr float kMaxVideoRate = 2.0f;
    // The rate the facade passes on, at most the path's highest; nothing for a rate that is not
    // finite or below 0, which no host can play: the facade then leaves the rate as it was.
    static std::optional<float> clampRate(float requested, bool audioHostPlays);
};

} // namespace brisen
