#pragma once
// LiveChannelSession: the zapping list. The live-TV screen stores the list a played channel came
// from and its position; the player turns the list into its sources and writes the position back
// as it switches channels. Setting an equal list or the same index tells no observer. The index
// is not checked against the list: the player limits it when it starts.
//
// Main thread only.
#include "app/Data/LiveTV/LiveChannel.h"

#include <QObject>

#include <vector>

namespace vezl {

class LiveChannelSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
public:
    explicit LiveChannelSession(QObject* parent = nullptr);

    const std::vector<LiveChannel>& channels() const { return m_channels; }
    void setChannels(std::vector<LiveChannel> channels);
    int index() const { return m_index; }
    void setIndex(int index);

Q_SIGNALS:
    void channelsChanged();
    void indexChanged();

private:
    std::vector<LiveChannel> m_channels;
    int m_index = 0;
};

} // namespace vezl
