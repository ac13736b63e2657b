// The player's hold on the app's subtitle choice once automatic selection is off, over a backend
// that picks a subtitle stream by itself as GStreamer does.
#include "platform/Media/FakePlayerBackend.h"
#include "platform/Media/SystemPlayer.h"

#include <gtest/gtest.h>

namespace {

using Kind = plat::MediaStreamInfo::Kind;

// A video stream and the text streams "t0" and "t1", with `shown` (if any) selected.
std::vector<plat::MediaStreamInfo> criteriaStreams(std::optional<std::string> shown)
{
    std::vector<plat::MediaStreamInfo> out;
    for (const char* id : {"v", "t0", "t1"}) {
        plat::MediaStreamInfo s;
        s.kind = id[0] == 'v' ? Kind::video : Kind::text;
        s.streamId = id;
        s.selected = s.kind == Kind::video || (shown && *shown == id);
        out.push_back(s);
    }
    return out;
}

} // namespace

TEST(SystemPlayerSelectionCriteria, WithoutAutomaticSelectionOnlyTheAppsSubtitleChoiceIsShown)
{
    auto fake = std::make_unique<plat::FakePlayerBackend>();
    auto* backend = fake.get();
    plat::SystemPlayer player(std::move(fake));
    using Ids = std::vector<std::string>;

    // On (the default): the pipeline's own pick stands.
    EXPECT_TRUE(player.appliesMediaSelectionCriteriaAutomatically());
    player.replaceCurrentItem(std::make_shared<plat::PlayerItem>("http://127.0.0.1/a.m3u8"));
    backend->streamsChanged(criteriaStreams("t0"));
    EXPECT_TRUE(backend->selections.empty());

    // Off: the pick is undone at once, nothing having been chosen.
    player.setAppliesMediaSelectionCriteriaAutomatically(false);
    ASSERT_EQ(backend->selections.size(), 1u);
    EXPECT_EQ(backend->selections.back(), (Ids{"v"}));
    backend->streamsChanged(criteriaStreams(std::nullopt));
    EXPECT_EQ(backend->selections.size(), 1u);

    // A choice is held against a later pick of the pipeline, and a report of it changes nothing.
    player.selectMediaOption(Kind::text, std::string("t1"));
    EXPECT_EQ(backend->selections.back(), (Ids{"v", "t1"}));
    backend->streamsChanged(criteriaStreams("t1"));
    EXPECT_EQ(backend->selections.size(), 2u);
    backend->streamsChanged(criteriaStreams("t0"));
    EXPECT_EQ(backend->selections.back(), (Ids{"v", "t1"}));
    EXPECT_EQ(backend->selections.size(), 3u);

    // A new item forgets the choice but not the setting.
    player.replaceCurrentItem(std::make_shared<plat::PlayerItem>("http://127.0.0.1/b.m3u8"));
    backend->streamsChanged(criteriaStreams("t0"));
    EXPECT_EQ(backend->selections.back(), (Ids{"v"}));
    EXPECT_FALSE(player.appliesMediaSelectionCriteriaAutomatically());

    // Back on: the pipeline's pick stands again.
    player.setAppliesMediaSelectionCriteriaAutomatically(true);
    const auto sent = backend->selections.size();
    backend->streamsChanged(criteriaStreams("t1"));
    EXPECT_EQ(backend->selections.size(), sent);
}
