// The player screen's input driving the real player model down to the adapter: what the engine
// receives when the user presses a key or a button.
#include "tests/app/Player/Session/PlayerModelRig.h"

#include "app/Screens/Player/PlayerScreenModel.h"

#include <functional>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

struct ScreenInputRig {
    PlayerRig rig;
    std::unique_ptr<PlayerModel> model;
    PlayerScreenModel screen;

    ScreenInputRig()
    {
        model = rig.model(PlaybackTarget::direct(QUrl(QStringLiteral("https://media.example/x.mp4"))));
        rig.startAndWait(*model);
        screen.setScheduler(rig.scheduler);
        screen.setPlayer(model.get());
    }
};

} // namespace

TEST(PlayerScreenInput, MuteAndUnmuteChangeTheVolumeTheEngineReceives)
{
    struct Case {
        const char* name;
        std::function<void(PlayerScreenModel&)> press;
    };
    const Case cases[] = {
        {"the m key", [](PlayerScreenModel& s) { s.handleKey(Qt::Key_M, Qt::NoModifier); }},
        {"the mute button", [](PlayerScreenModel& s) { s.toggleMute(); }},
    };
    for (const auto& c : cases) {
        ScreenInputRig r;
        r.model->setVolume(0.6);
        ASSERT_EQ(r.rig.current().volumes.back(), 0.6f) << c.name;
        c.press(r.screen);
        EXPECT_TRUE(r.model->muted()) << c.name;
        EXPECT_EQ(r.rig.current().volumes.back(), 0.0f) << c.name;
        c.press(r.screen);
        EXPECT_FALSE(r.model->muted()) << c.name;
        EXPECT_EQ(r.rig.current().volumes.back(), 0.6f) << c.name;
        // Raising the volume while muted unmutes at the new level.
        c.press(r.screen);
        r.screen.handleKey(Qt::Key_Up, Qt::NoModifier);
        EXPECT_FALSE(r.model->muted()) << c.name;
        EXPECT_NEAR(r.rig.current().volumes.back(), 0.05f, 1e-6) << c.name;
        r.model->teardown();
    }
}
