// The transport calls the screens make: play and pause, seeking, aspect, volume, speed and
// the audio track. A live channel has no timeline, so seeking is ignored there.
#include "app/App/AppEnvironment.h"
#include "app/Player/PlayerModel.h"

#include <algorithm>

namespace vezl {

void PlayerModel::togglePlayPause()
{
    if (m_engine) m_engine->togglePlayPause();
}

void PlayerModel::seekBy(double seconds)
{
    if (isLiveChannel() || !m_engine) return;
    m_engine->seekBy(seconds);
}

void PlayerModel::seekTo(double seconds)
{
    if (isLiveChannel() || !m_engine) return;
    m_engine->seekTo(seconds);
}

void PlayerModel::seekToFraction(double fraction)
{
    if (isLiveChannel() || !m_engine) return;
    m_engine->seekToFraction(std::clamp(fraction, 0.0, 1.0));
}

void PlayerModel::toggleAspect()
{
    const bool zoom = m_env->prefs().aspectMode() != u"zoom";
    m_env->prefs().setAspectMode(zoom ? QStringLiteral("zoom") : QStringLiteral("fit"));
    if (m_engine) m_engine->setAspectMode(zoom ? AspectMode::zoom : AspectMode::fit);
}

void PlayerModel::setVolume(double value)
{
    setVolumeValue(std::clamp(value, 0.0, 1.0));
    m_env->standardDefaults().setDouble(QString::fromLatin1(kVolumeKey), m_volume);
    if (m_muted)
        setMuted(false); // which applies the new volume
    else
        applyVolume();
}

void PlayerModel::applyVolume()
{
    if (m_engine) m_engine->setVolume(m_muted ? 0.0f : float(m_volume));
}

void PlayerModel::setPlaybackSpeed(double speed)
{
    if (!m_engine) return;
    m_engine->setPlaybackSpeed(float(speed));
    Q_EMIT currentSpeedChanged();
}

void PlayerModel::selectAudio(int id)
{
    if (m_engine) m_engine->selectAudio(id);
}

} // namespace vezl
