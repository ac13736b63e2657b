#pragma once

#include <string>

namespace brisen {

// The finer state the facade derives from its state and transport flags. Equal when the
// kind is the same and, for `stalled`, the reconnecting flag, for `error`, the text.
class PlaybackPhase {
public:
    enum class Kind { idle, loading, playing, paused, seeking, stalled, rebuffering, ended, error };

    static PlaybackPhase idle() { return PlaybackPhase(Kind::idle); }
    static PlaybackPhase loading() { return PlaybackPhase(Kind::loading); }
    static PlaybackPhase playing() { return PlaybackPhase(Kind::playing); }
    static PlaybackPhase paused() { return PlaybackPhase(Kind::paused); }
    static PlaybackPhase seeking() { return PlaybackPhase(Kind::seeking); }
    static PlaybackPhase stalled(bool reconnecting)
    {
        PlaybackPhase p(Kind::stalled);
        p.reconnecting_ = reconnecting;
        return p;
    }
    static PlaybackPhase rebuffering() { return PlaybackPhase(Kind::rebuffering); }
    static PlaybackPhase ended() { return PlaybackPhase(Kind::ended); }
    static PlaybackPhase error(std::string message)
    {
        PlaybackPhase p(Kind::error);
        p.message_ = std::move(message);
        return p;
    }

    Kind kind() const { return kind_; }
    // Meaningful for `stalled` only; false otherwise.
    bool reconnecting() const { return reconnecting_; }
    // Meaningful for `error` only; empty otherwise.
    const std::string& errorMessage() const { return message_; }

    bool operator==(const PlaybackPhase&) const = default;

    std::string toString() const;

private:
    explicit PlaybackPhase(Kind kind)
        : kind_(kind)
    {
    }

    Kind kind_;
    bool reconnecting_ = false;
    std::string message_;
};

} // namespace brisen
