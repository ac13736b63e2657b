/*
 * Setters for the zapping list and its position; each compares with the stored value first and
 * emits its change signal only when the value really changed.
 */
#include "app/Data/LiveTV/LiveChannelSession.h"

namespace vezl {

LiveChannelSession::LiveChannelSession(QObject* parent)
    : QObject(parent)
{
}

void LiveChannelSession::setChannels(std::vector<LiveChannel> channels)
{
    if (channels == m_channels) return;
    m_channels = std::move(channels);
    Q_EMIT channelsChanged();
}

void LiveChannelSession::setIndex(int index)
{
    if (index == m_index) return;
    m_index = index;
    Q_EMIT indexChanged();
}

} // namespace vezl
