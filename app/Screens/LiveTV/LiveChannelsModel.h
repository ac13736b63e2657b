#pragma once
// LiveChannelsModel: the channels of one rail or of the search results, for a QML list: roles
// channelId, name and logoUrl ("" without a logo). A rail can hold tens of thousands of channels,
// so a new list replaces the old one in one reset (no row-by-row diff); an equal list changes
// nothing.
// Main thread only.
#include "app/Data/LiveTV/LiveChannel.h"
#include "app/UI/RowListModel.h"

#include <vector>

namespace vezl {

class LiveChannelsModel : public ListModelBase {
    Q_OBJECT
public:
    using ListModelBase::ListModelBase;

    const std::vector<LiveChannel>& channels() const { return m_channels; }
    void setChannels(std::vector<LiveChannel> channels);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<LiveChannel> m_channels;
};

} // namespace vezl
