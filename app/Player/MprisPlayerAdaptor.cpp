/*
 * Forwards each property read and method call of the player interface to the centre it was made
 * for, keeping no state of its own. The base class is parented to the centre, so the adaptor is
 * deleted with it.
 */
#include "app/Player/MprisPlayerAdaptor.h"

#include "app/Player/MprisNowPlayingCenter.h"

namespace vezl {

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisNowPlayingCenter* center)
    : QDBusAbstractAdaptor(center)
    , m_center(center)
{
}

QString MprisPlayerAdaptor::playbackStatus() const { return m_center->playbackStatus(); }
double MprisPlayerAdaptor::rate() const { return m_center->rate(); }
QVariantMap MprisPlayerAdaptor::metadata() const { return m_center->metadata(); }
// Position is recomputed by the centre on every read rather than cached here.
qlonglong MprisPlayerAdaptor::position() const { return m_center->positionUs(); }
bool MprisPlayerAdaptor::canControl() const { return m_center->canControl(); }
bool MprisPlayerAdaptor::canSeek() const { return m_center->canSeek(); }
void MprisPlayerAdaptor::Pause() { m_center->pause(); }
void MprisPlayerAdaptor::PlayPause() { m_center->playPause(); }
void MprisPlayerAdaptor::Play() { m_center->play(); }
void MprisPlayerAdaptor::Seek(qlonglong offset) { m_center->seek(offset); }
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position)
{
    m_center->setPosition(trackId, position);
}

} // namespace vezl
