#pragma once
// What the player plays: a catalogue route, a dubbed episode, or a bare address (a pasted link).
// The shells set it on the application, which lays the player over them; the player model plays
// it. `id()` is its identity string: equal targets have equal ids.
#include "app/Domain/Routes.h"

#include <QString>
#include <QUrl>

#include <variant>

namespace vezl {

class PlaybackTarget {
public:
    enum class Kind { route, dubbed, direct };

    static PlaybackTarget fromRoute(PlayRoute route) { return PlaybackTarget(std::move(route)); }
    static PlaybackTarget fromDubbed(DubbedPlayRoute route) { return PlaybackTarget(std::move(route)); }
    static PlaybackTarget direct(QUrl url) { return PlaybackTarget(std::move(url)); }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    const PlayRoute* route() const { return std::get_if<PlayRoute>(&m_value); }
    const DubbedPlayRoute* dubbed() const { return std::get_if<DubbedPlayRoute>(&m_value); }
    const QUrl* url() const { return std::get_if<QUrl>(&m_value); }

    // "route:" + type, imdbId, tmdbId, season, episode and direct address (a channel's identity),
    // "dubbed:" + slug and episode, or "url:" + the address.
    QString id() const;

    friend bool operator==(const PlaybackTarget& a, const PlaybackTarget& b) { return a.m_value == b.m_value; }

private:
    using Value = std::variant<PlayRoute, DubbedPlayRoute, QUrl>;
    explicit PlaybackTarget(Value value)
        : m_value(std::move(value))
    {
    }
    Value m_value;
};

} // namespace vezl
