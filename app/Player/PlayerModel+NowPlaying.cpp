// What the session shows outside its window: the desktop's now-playing entry (its media keys
// act on this session) and the floating picture-in-picture panel.
#include "app/Player/NowPlayingManager.h"
#include "app/Player/PiPController.h"
#include "app/Player/PlayerMessages.h"
#include "app/Player/PlayerModel.h"

#include <QPointer>

namespace vezl {

// Activates the now-playing entry at most once per item. The key joins the target id and the
// title, so repeat calls for the same item return early. A live channel shows its source label and
// the live label instead of the title and subtitle.
void PlayerModel::activateNowPlayingIfNeeded(const HlsStreamSource& source)
{
    const bool live = isLiveChannel();
    const QString title = live ? source.displayLabel() : displayTitle().value_or(QString());
    const std::optional<QString> subtitle =
        live ? std::optional<QString>(PlayerMessages::live()) : displaySubtitle();
    std::optional<QString> artwork;
    // A route's poster wins over its backdrop; a dubbed target's poster replaces either.
    if (const auto* r = m_target->route()) artwork = r->posterUrl ? r->posterUrl : r->backdropUrl;
    if (const auto* d = m_target->dubbed()) artwork = d->posterUrl;
    const QString key = targetId() + QLatin1Char('|') + title;
    if (m_nowPlayingKey == key) return;
    m_nowPlayingKey = key;
    QPointer<PlayerModel> self(this);
    // Each action holds a QPointer, so a media key pressed after the model is gone does nothing.
    // Play/pause also needs a current adapter.
    m_nowPlaying->activate(
        title, subtitle, artwork, live,
        [self] {
            if (self && self->m_engine) self->m_engine->togglePlayPause();
        },
        [self] {
            // The media keys skip 10 seconds forward and back.
            if (self) self->seekBy(10);
        },
        [self] {
            if (self) self->seekBy(-10);
        },
        [self](double position) {
            if (self) self->seekTo(position);
        });
}

void PlayerModel::togglePiP()
{
    if (pip().active()) {
        pip().hide();
        return;
    }
    // Without an adapter or its view there is nothing to show, so the panel stays closed.
    if (!m_engine || !m_engine->playerView()) return;
    QPointer<PlayerModel> self(this);
    pip().present(
        m_engine->playerView(),
        [self] {
            if (self && self->m_engine) self->m_engine->togglePlayPause();
        },
        [] {});
    // Runs even when present() could not open a window.
    pushPiPSubtitle();
}

} // namespace vezl
