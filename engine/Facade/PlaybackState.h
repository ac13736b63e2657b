#pragma once

#include <string>

namespace brisen {

// The facade's coarse state. Two states are equal when they have the same kind and, for
// `error`, the same text.
class PlaybackState {
public:
    enum class Kind { idle, loading, playing, paused, seeking, ended, error };

    static PlaybackState idle() { return PlaybackState(Kind::idle); }
    static PlaybackState loading() { return PlaybackState(Kind::loading); }
    static PlaybackState playing() { return PlaybackState(Kind::playing); }
    static PlaybackState paused() { return PlaybackState(Kind::paused); }
    static PlaybackState seeking() { return PlaybackState(Kind::seeking); }
    static PlaybackState ended() { return PlaybackState(Kind::ended); }
    static PlaybackState error(std::string message) { return PlaybackState(Kind::error, std::move(message)); }

    Kind kind() const { return kind_; }
    // The readable cause of an `error` state; empty for every other kind.
    const std::string& errorMessage() const { return message_; }

    bool operator==(const PlaybackState&) const = default;

    std::string toString() const;

private:
    explicit PlaybackState(Kind kind, std::string message = {})
        : kind_(kind)
        , message_(std::move(message))
    {
    }

    Kind kind_;
    std::string message_;
};

} // namespace brisen
