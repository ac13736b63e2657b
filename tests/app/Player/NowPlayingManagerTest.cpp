/*
 * Tests NowPlayingManager against a fake now-playing center and a fake clock. It covers how often
 * steady playback is published, immediate publication of large jumps and rate changes, and the
 * command set offered to live and on-demand items. It also covers artwork fetched through an
 * injected loader, written to a local file and removed on deactivate. NowPlayingRig wires the
 * manager to the fake center and counts the command callbacks it hands over. It holds the artwork
 * loader behind an event gate, so each test decides when the fetch finishes.
 */
#include "app/Player/NowPlayingManager.h"
#include "tests/app/Player/FakeNowPlayingCenter.h"
#include "tests/support/EventLoop.h"

#include "platform/Dispatch/FakeClock.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// Owns every collaborator of one manager; center, clock and the gate are declared before manager
// so they exist when its initializer runs.
struct NowPlayingRig {
    FakeNowPlayingCenter center;
    plat::FakeClock clock;
    std::optional<QByteArray> artworkBytes;
    std::shared_ptr<plat::AsyncEvent> artworkGate = std::make_shared<plat::AsyncEvent>();
    // The loader ignores the address and token. It waits for artworkGate, then yields no image
    // when artworkBytes is unset, and otherwise whatever QImage::fromData makes of the bytes.
    NowPlayingManager manager{center, clock, [this](QUrl, plat::CancelToken) -> QCoro::Task<std::optional<QImage>> {
                                  // Copies the shared pointer into the coroutine frame so the
                                  // event stays alive while the coroutine is suspended on it.
                                  auto gate = artworkGate;
                                  co_await gate->wait();
                                  if (!artworkBytes) co_return std::nullopt;
                                  co_return QImage::fromData(*artworkBytes);
                              }};
    int toggles = 0, forward = 0, backward = 0;
    std::vector<double> seeks;

    // Each call is a new activation with a fixed title and subtitle; the four callbacks only count
    // or record, so tests can see which commands reached the center.
    void activate(bool live, std::optional<QString> artwork = std::nullopt)
    {
        manager.activate(
            QStringLiteral("Title"), QStringLiteral("S1 · E2"), artwork, live, [this] { ++toggles; },
            [this] { ++forward; }, [this] { ++backward; }, [this](double s) { seeks.push_back(s); });
    }
    // Updates every quarter second of steady playback from `from` for `span`; returns publications.
    int steady(double from, std::chrono::milliseconds span, float rate = 1.0f)
    {
        // Counts only the growth of center.infos, so publications made earlier, for example by
        // activate, are left out.
        const auto before = center.infos.size();
        double position = from;
        // For a span of 20s the loop runs 80 times, at positions 0, 0.25 … 19.75; the clock
        // advances after each update, so the position always matches elapsed time.
        for (auto t = 0ms; t < span; t += 250ms) {
            manager.update(position, 100, rate);
            clock.advance(250ms);
            // The position moves with the rate, so at rate 2 each step adds 0.5 s and playback
            // still counts as steady rather than as a jump.
            position += 0.25 * rate;
        }
        return int(center.infos.size() - before);
    }
};

// Encodes an 8x8 red image as PNG in memory, giving the loader bytes that QImage::fromData can
// read back.
QByteArray png()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST(NowPlayingManager, ThrottlesSteadyPlaybackAndPublishesJumpsAndRates)
{
    NowPlayingRig rig;
    rig.activate(false);
    EXPECT_EQ(rig.center.states.back(), NowPlayingCenter::State::playing);
    // The first update always publishes, then about one every 5 s.
    EXPECT_EQ(rig.steady(0, 20s), 4);
    // After steady(0, 20s) the clock is 20 s on, so 22 is about 2 s off the expected position and
    // below the jump threshold.
    rig.manager.update(20 + 2, 100, 1.0f); // a 2 s jump waits
    EXPECT_TRUE(rig.center.jumps.empty());
    const auto before = rig.center.infos.size();
    rig.manager.update(20 + 6, 100, 1.0f); // more than 3 s: at once, and said to be a jump
    EXPECT_EQ(rig.center.infos.size(), before + 1);
    // The fake center records the position of each announced jump, so exactly one jump, at 26, was
    // reported.
    EXPECT_EQ(rig.center.jumps, std::vector<double>{26});
    // The rate drops from 1 to 0, which publishes at once despite the throttle and also switches
    // the state to paused.
    rig.manager.update(26, 100, 0.0f); // paused
    EXPECT_EQ(rig.center.states.back(), NowPlayingCenter::State::paused);
    EXPECT_EQ(rig.center.last()->rate, 0.0f);
    EXPECT_EQ(rig.center.last()->durationSec, 100.0);
    // A duration of 0 is treated as live: the published info leaves durationSec empty instead of
    // 0.
    rig.manager.update(26, 0, 0.0f); // a live duration: no duration key
    EXPECT_FALSE(rig.center.last()->durationSec);
}

TEST(NowPlayingManager, LiveOffersPlayAndPauseOnlyAndDeactivateWithdrawsEverything)
{
    NowPlayingRig rig;
    rig.activate(false);
    ASSERT_TRUE(rig.center.commands);
    // The commands are callables handed over by activate; invoking them must reach the rig's
    // counters and seek list.
    rig.center.commands->skipForward();
    rig.center.commands->changePosition(42);
    EXPECT_EQ(rig.forward, 1);
    EXPECT_EQ(rig.seeks, std::vector<double>{42});
    // Activating again as live replaces the command set: play stays, while skip and seek are left
    // empty.
    rig.activate(true);
    ASSERT_TRUE(rig.center.commands);
    EXPECT_TRUE(rig.center.commands->play);
    EXPECT_FALSE(rig.center.commands->skipForward);
    EXPECT_FALSE(rig.center.commands->changePosition);
    EXPECT_TRUE(rig.center.last()->isLive);
    rig.manager.deactivate();
    EXPECT_FALSE(rig.center.commands);
    EXPECT_FALSE(rig.center.last());
    EXPECT_EQ(rig.center.states.back(), NowPlayingCenter::State::stopped);
    // The first update after a new activation publishes again.
    rig.activate(false);
    const auto before = rig.center.infos.size();
    // The clock has not moved since the earlier publications, so only the reset done by activation
    // lets this first update publish.
    rig.manager.update(3, 100, 1.0f);
    EXPECT_EQ(rig.center.infos.size(), before + 1);
}

TEST(NowPlayingManager, ArtworkIsPublishedAsAFileAndDroppedAfterDeactivate)
{
    {
        NowPlayingRig rig;
        rig.artworkBytes = png();
        // An https address, so the manager asks the loader, whose fetch waits here until the gate
        // is set.
        rig.activate(false, QStringLiteral("https://img.example/p.jpg"));
        rig.artworkGate->set();
        // waitUntil spins the event loop so the loader coroutine can resume and the manager can
        // write the file.
        ASSERT_TRUE(waitUntil([&] { return rig.manager.artworkFile().has_value(); }));
        const QString file = *rig.manager.artworkFile();
        EXPECT_TRUE(QFile::exists(file));
        // The center is given the local file's URL, not the remote address.
        EXPECT_EQ(rig.center.last()->artworkUrl, QUrl::fromLocalFile(file).toString());
        rig.manager.deactivate();
        EXPECT_FALSE(QFile::exists(file));
    }
    {
        NowPlayingRig rig;
        rig.artworkBytes = png();
        rig.activate(false, QStringLiteral("https://img.example/p.jpg"));
        // The fetch is still waiting on the gate, so the deactivate below comes before the image
        // exists.
        spinFor(20ms);
        rig.manager.deactivate();
        rig.artworkGate->set();
        spinFor(50ms);
        // No file and no info show that the image arriving after deactivate is discarded.
        EXPECT_FALSE(rig.manager.artworkFile());
        EXPECT_FALSE(rig.center.last());
    }
    {
        // Bytes that are no picture, and an address that is not http(s), publish no artwork.
        NowPlayingRig rig;
        rig.artworkBytes = QByteArray("not an image");
        rig.activate(false, QStringLiteral("https://img.example/p.jpg"));
        rig.artworkGate->set();
        spinFor(50ms);
        EXPECT_FALSE(rig.manager.artworkFile());
        // The gate is already set, so any fetch started here would finish within the spin.
        rig.activate(false, QStringLiteral("file:///etc/passwd"));
        spinFor(20ms);
        EXPECT_FALSE(rig.manager.artworkFile());
    }
}
