/*
 * Exposes a vector of LiveChannel as a flat Qt list model. setChannels replaces the whole vector
 * inside a single model reset, and data maps each row's channel to one of the three roles that
 * roleNames publishes to QML.
 */
#include "app/Screens/LiveTV/LiveChannelsModel.h"

namespace vezl {

namespace {
// Roles start at Qt::UserRole so they do not collide with Qt's built-in roles.
enum Role { channelIdRole = Qt::UserRole, nameRole, logoUrlRole };
}

void LiveChannelsModel::setChannels(std::vector<LiveChannel> channels)
{
    if (channels == m_channels) return;
    // Compared before the move, since channels no longer holds its elements afterwards.
    const bool countChanges = channels.size() != m_channels.size();
    beginResetModel();
    m_channels = std::move(channels);
    endResetModel();
    if (countChanges) Q_EMIT countChanged();
}

int LiveChannelsModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invalid root parent has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_channels.size());
}

QVariant LiveChannelsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const LiveChannel& channel = m_channels[static_cast<std::size_t>(index.row())];
    switch (role) {
    case channelIdRole: return channel.id;
    case nameRole: return channel.name;
    // A channel without a logo yields an empty string, not an invalid QVariant.
    case logoUrlRole: return channel.logoUrl.value_or(QString());
    default: return {};
    }
}

QHash<int, QByteArray> LiveChannelsModel::roleNames() const
{
    return {{channelIdRole, "channelId"}, {nameRole, "name"}, {logoUrlRole, "logoUrl"}};
}

} // namespace vezl
