/*
 * Checks that LiveChannelSession emits channelsChanged and indexChanged only when an assignment
 * differs from what it holds. Channel lists are compared element by element, so a change in any
 * one field counts. The index is stored exactly as given, with no check against the list's length.
 */
#include "app/Data/LiveTV/LiveChannelSession.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vezl;

namespace {

// Builds count channels named "0", "1" and so on, each with id and stream URL set to one address,
// so two calls with the same count give equal lists.
std::vector<LiveChannel> rail(int count)
{
    std::vector<LiveChannel> out;
    for (int i = 0; i < count; ++i) {
        LiveChannel c;
        c.name = QString::number(i);
        c.id = c.streamUrl = "https://cdn.example/" + c.name;
        out.push_back(c);
    }
    return out;
}

} // namespace

TEST(LiveChannelSession, NotifiesOnlyOnChange)
{
    LiveChannelSession session;
    EXPECT_TRUE(session.channels().empty());
    EXPECT_EQ(session.index(), 0);
    QSignalSpy channelsChanged(&session, &LiveChannelSession::channelsChanged);
    QSignalSpy indexChanged(&session, &LiveChannelSession::indexChanged);

    session.setChannels(rail(5));
    session.setIndex(2);
    session.setChannels(rail(5)); // equal element by element
    session.setIndex(2);
    EXPECT_EQ(channelsChanged.count(), 1);
    EXPECT_EQ(indexChanged.count(), 1);

    auto changed = rail(5);
    changed[4].referer = "https://ref.example/";
    session.setChannels(changed);
    session.setIndex(3);
    session.setIndex(9); // not checked against the list: the player limits it
    EXPECT_EQ(channelsChanged.count(), 2);
    EXPECT_EQ(indexChanged.count(), 3);
    EXPECT_EQ(session.index(), 9);
}
