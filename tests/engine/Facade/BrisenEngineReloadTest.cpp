// Reloads and switches over real sources and the real remux session, on a fake player (the
// test reads what the session serves itself): an audio track switch with the new track's tone
// in the served segments, disc title and chapter switches, an audio-only reload, a live reload,
// the reload's refusals and failures, and stops that cut a stalled reload short.
#include "tests/engine/Facade/EngineAccess.h"
#include "tests/engine/Facade/FacadeRig.h"

#include "engine/IO/FileIOReader.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using brisen::BrisenEngineTestAccess;
using brisen::PlaybackBackend;
using brisen::PlaybackState;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

std::string fileURLOf(const std::filesystem::path& p)
{
    return QUrl::fromLocalFile(QString::fromStdString(p.string())).toString().toStdString();
}

bool loads(FacadeRig& rig, const std::shared_ptr<Outcome<std::optional<brisen::SourceProbe>>>& outcome)
{
    if (!FacadeRig::finish(outcome)) return false;
    EXPECT_FALSE(outcome->error) << describeError(outcome->error);
    return !outcome->error && rig.engine->state().value() == PlaybackState::playing();
}

// Waits until a reload that began after `generation` has settled (playing or failed).
bool reloadSettles(brisen::BrisenEngine& e, std::uint64_t generation)
{
    return waitUntil(
        [&] {
            const auto kind = e.state().value().kind();
            return e.loadGeneration() > generation &&
                (kind == PlaybackState::Kind::playing || kind == PlaybackState::Kind::error);
        },
        30s);
}

// A reader over another that fails every read and seek once broken.
struct BreakableReader final : brisen::IOReader {
    explicit BreakableReader(std::shared_ptr<brisen::IOReader> inner)
        : inner(std::move(inner))
    {
    }
    int32_t read(uint8_t* buffer, int32_t size) override { return broken ? -1 : inner->read(buffer, size); }
    int64_t seek(int64_t offset, int32_t whence) override { return broken ? -1 : inner->seek(offset, whence); }
    void close() override { inner->close(); }
    std::shared_ptr<brisen::IOReader> inner;
    std::atomic<bool> broken{false};
};

// A reader over another whose reads, once stalled, block until a cancel comes, as a network
// source that stopped sending does (closing it does not wake a read). A cancel wakes the reads
// blocked at that moment only.
struct StallingReader final : brisen::IOReader {
    explicit StallingReader(std::shared_ptr<brisen::IOReader> inner)
        : inner(std::move(inner))
    {
    }
    int32_t read(uint8_t* buffer, int32_t size) override
    {
        std::unique_lock lock(mutex);
        if (stalled) {
            const int seen = cancels;
            ++blockedNow;
            changed.notify_all();
            changed.wait(lock, [&] { return cancels != seen; });
            --blockedNow;
            ++woken;
            return -1;
        }
        lock.unlock();
        return inner->read(buffer, size);
    }
    int64_t seek(int64_t offset, int32_t whence) override { return inner->seek(offset, whence); }
    void close() override { inner->close(); }
    void cancel() override
    {
        std::lock_guard lock(mutex);
        ++cancels;
        changed.notify_all();
    }
    void stall()
    {
        std::lock_guard lock(mutex);
        stalled = true;
    }
    int blocked()
    {
        std::lock_guard lock(mutex);
        return blockedNow;
    }
    int wokenByCancel()
    {
        std::lock_guard lock(mutex);
        return woken;
    }
    std::shared_ptr<brisen::IOReader> inner;
    std::mutex mutex;
    std::condition_variable changed;
    bool stalled = false;
    int cancels = 0;
    int blockedNow = 0;
    int woken = 0;
};

std::optional<brisen::TrackInfo> trackWithID(const std::vector<brisen::TrackInfo>& tracks, int id)
{
    for (const auto& t : tracks)
        if (t.id == id) return t;
    return std::nullopt;
}

} // namespace

TEST(BrisenEngineReload, AnAudioTrackSwitchRestartsAtThePositionWithTheNewTrackAudible)
{
    EngineLogCapture logs;
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    ASSERT_TRUE(loads(rig, rig.load(fileURLOf(mediaFixture("multi-audio-subs.mkv")))));
    const auto tracks = e.audioTracks().value();
    ASSERT_EQ(tracks.size(), 3u);
    const int english = tracks[0].id;
    const int german = tracks[1].id;
    ASSERT_EQ(e.activeAudioTrackIndex().value(), english);
    EXPECT_NEAR(dominantToneHz(servedMedia(e)), 440, 40) << "the default track plays first";

    // The same track: nothing happens. An id that is no track: refused with the list.
    e.selectAudioTrack(english);
    e.selectAudioTrack(99);
    spinFor(50ms);
    EXPECT_TRUE(logs.matching("[BrisenEngine] reload begin").empty());
    const std::string ids = "[" + std::to_string(tracks[0].id) + ", " + std::to_string(tracks[1].id) + ", " +
        std::to_string(tracks[2].id) + "]";
    EXPECT_TRUE(logs.has("[BrisenEngine] selectAudioTrack: index=99 not in audioTracks (" + ids + "), ignored"));

    const auto generation = e.loadGeneration();
    const auto sessionBefore = e.nativeSessionHandleForTesting();
    e.clock().currentTime = 1.6;
    e.selectAudioTrack(german);
    EXPECT_TRUE(logs.has("[BrisenEngine] selectAudioTrack: scheduling switch to stream " + std::to_string(german)));
    ASSERT_TRUE(reloadSettles(e, generation));
    ASSERT_EQ(e.state().value(), PlaybackState::playing()) << e.state().value().toString();
    // The held handle keeps the old session's count block, so the new one cannot share it.
    const auto sessionAfter = e.nativeSessionHandleForTesting();
    EXPECT_TRUE(sessionBefore.owner_before(sessionAfter) || sessionAfter.owner_before(sessionBefore))
        << "the reload runs on a new session";
    EXPECT_EQ(e.playbackBackend().value(), PlaybackBackend::native);
    EXPECT_EQ(e.activeAudioTrackIndex().value(), german);
    const auto published = trackWithID(e.audioTracks().value(), german);
    ASSERT_TRUE(published.has_value());
    EXPECT_EQ(published->language, std::optional<std::string>("ger"));
    EXPECT_TRUE(
        logs.has("[BrisenEngine] reload: loadNative enter audio=" + std::to_string(german) + " resumeAt=1.60s"));
    EXPECT_NEAR(dominantToneHz(servedMedia(e)), 660, 40) << "the segments served now carry the new track";
}

TEST(BrisenEngineReload, DiscTitleAndChapterSwitchesLandOnTheirStart)
{
    EngineLogCapture logs;
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    ASSERT_TRUE(loads(rig, rig.load(fileURLOf(twoTitleBluRayImage()))));
    const auto titles = e.discTitles().value();
    ASSERT_EQ(titles.size(), 2u);
    ASSERT_TRUE(e.selectedDiscTitle().value().has_value());
    const auto first = *e.selectedDiscTitle().value();
    EXPECT_NEAR(first.durationSeconds, 4.0, 0.1) << "the longest title plays first";
    EXPECT_EQ(e.sourceVideoWidth(), 320);
    const auto chapters = e.discChapters().value();
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_NEAR(chapters[1].startSeconds, 2.0, 0.05);

    // A chapter: a seek to its start on the session timeline, which starts with the title,
    // chosen right after the load returned, when the session may not be able to seek yet. (The
    // fake player knows no duration; the title's stands in for the one a real player reports.)
    BrisenEngineTestAccess::setDuration(e, first.durationSeconds);
    e.selectChapter(chapters[1].id);
    e.selectChapter(77);
    ASSERT_TRUE(waitUntil([&] {
        return !rig.backend->seeks.empty() && e.state().value() == PlaybackState::playing() && !e.isSeeking().value() &&
            e.clock().currentTime.value() == chapters[1].startSeconds;
    }));
    // The player went to the chapter's start on its own timeline, under the shift the session holds.
    EXPECT_NEAR(rig.backend->seeks.back().seconds, chapters[1].startSeconds - e.playlistShiftSeconds().value(), 1e-9);
    EXPECT_TRUE(logs.has("[BrisenEngine] selectChapter: seeking to chapter " + std::to_string(chapters[1].id) +
                         " @ title-relative 2.00s (backend native)"));
    EXPECT_FALSE(logs.matching("[BrisenEngine] selectChapter: id=77 not in discChapters ([").empty());

    // The other title: a full load of that title from its start.
    const int other = titles[0].id == first.id ? titles[1].id : titles[0].id;
    const auto generation = e.loadGeneration();
    e.selectTitle(first.id); // the title already playing: nothing
    e.selectTitle(other);
    ASSERT_TRUE(reloadSettles(e, generation));
    ASSERT_EQ(e.state().value(), PlaybackState::playing()) << e.state().value().toString();
    ASSERT_TRUE(e.selectedDiscTitle().value().has_value());
    EXPECT_EQ(e.selectedDiscTitle().value()->id, other);
    EXPECT_NEAR(e.selectedDiscTitle().value()->durationSeconds, 3.0, 0.1);
    EXPECT_EQ(e.discChapters().value().size(), 1u);
    EXPECT_EQ(e.sourceVideoWidth(), 160);
    EXPECT_EQ(e.discTitles().value().size(), 2u);
    EXPECT_NEAR(dominantToneHz(servedMedia(e)), 880, 40);
    EXPECT_EQ(logs.matching("[BrisenEngine] selectTitle: scheduling switch to title ").size(), 1u);
}

TEST(BrisenEngineReload, ACustomSourceReloadsOnItsOwnBackendAndALiveOneStaysLive)
{
    struct Case {
        std::string name;
        std::string fixture;
        bool live;
        PlaybackBackend backend;
    };
    const Case cases[] = {
        {"audio-only file", "mp3.mp3", false, PlaybackBackend::audio},
        {"live video", "h264-aac-10s.ts", true, PlaybackBackend::native},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The own audio host plays on the default audio device; without one Qt says so once.
        ExpectedWarnings warnings({"PulseAudioService"});
        EngineLogCapture logs;
        FacadeRig rig(FacadeRig::Player::fake);
        auto& e = *rig.engine;
        brisen::LoadOptions options;
        options.isLive = c.live;
        if (c.live) options.dvrWindowSeconds = 30;
        auto reader = brisen::FileIOReader::open(mediaFixture(c.fixture).string());
        ASSERT_TRUE(reader);
        ASSERT_TRUE(loads(rig, rig.load(brisen::MediaSource::custom(reader), options)));
        ASSERT_EQ(e.playbackBackend().value(), c.backend);
        const auto generation = e.loadGeneration();
        auto reload = startCapture(e.reloadAtCurrentPosition());
        ASSERT_TRUE(waitUntil([&] { return reload->done; }, 30s));
        EXPECT_GT(e.loadGeneration(), generation);
        EXPECT_EQ(e.state().value(), PlaybackState::playing()) << e.state().value().toString();
        EXPECT_EQ(e.playbackBackend().value(), c.backend);
        EXPECT_EQ(e.isLive().value(), c.live);
        if (c.live) {
            const auto window = BrisenEngineTestAccess::liveWindow(e);
            ASSERT_TRUE(window.has_value());
            EXPECT_EQ(window->windowSeconds, std::optional<double>(30.0));
            EXPECT_TRUE(logs.matching("[BrisenEngine] seek(to:").empty());
        } else {
            EXPECT_TRUE(logs.matching("[BrisenEngine] reload: loadNative").empty());
        }
    }
}

TEST(BrisenEngineReload, RefusalsAndFailuresArePublishedAndStaleReloadsChangeNothing)
{
    {
        SCOPED_TRACE("a custom source that lost its reader");
        EngineLogCapture logs;
        FacadeRig rig(FacadeRig::Player::fake);
        auto& e = *rig.engine;
        auto reader = brisen::FileIOReader::open(mediaFixture("h264-aac-10s.ts").string());
        ASSERT_TRUE(loads(rig, rig.load(brisen::MediaSource::custom(reader))));
        const auto audio = e.activeAudioTrackIndex().value();
        BrisenEngineTestAccess::dropCustomReader(e);
        auto reload = startCapture(e.reloadAtCurrentPosition());
        ASSERT_TRUE(waitUntil([&] { return reload->done; }));
        EXPECT_EQ(e.state().value(),
                  PlaybackState::error("Reload failed: the custom source has no reader left to read again"));
        EXPECT_EQ(e.activeAudioTrackIndex().value(), audio) << "the track in use before is put back";
        EXPECT_EQ(e.playbackBackend().value(), PlaybackBackend::none);
        EXPECT_TRUE(logs.matching("[BrisenEngine] reload: loadNative").empty());
    }
    {
        SCOPED_TRACE("a switch overtaken by a newer load");
        EngineLogCapture logs;
        FacadeRig rig(FacadeRig::Player::fake);
        auto& e = *rig.engine;
        ASSERT_TRUE(loads(rig, rig.load(fileURLOf(mediaFixture("multi-audio-subs.mkv")))));
        const auto tracks = e.audioTracks().value();
        e.selectAudioTrack(tracks[1].id); // scheduled for a later turn of the event loop
        auto newer = rig.load(fileURLOf(mediaFixture("h264-aac-10s.mp4")));
        ASSERT_TRUE(loads(rig, newer));
        spinFor(100ms);
        EXPECT_TRUE(logs.has("[BrisenEngine] reload superseded before start; ignored"));
        EXPECT_TRUE(logs.matching("[BrisenEngine] reload begin").empty());
        EXPECT_EQ(e.audioTracks().value().size(), 1u) << "the newer load's tracks stand";
        EXPECT_EQ(e.state().value(), PlaybackState::playing());
    }
    {
        SCOPED_TRACE("a source gone before the restart");
        EngineLogCapture logs;
        FacadeRig rig(FacadeRig::Player::fake);
        auto& e = *rig.engine;
        QTemporaryDir dir;
        const auto copy = std::filesystem::path(dir.path().toStdString()) / "movie.mkv";
        std::filesystem::copy_file(mediaFixture("multi-audio-subs.mkv"), copy);
        ASSERT_TRUE(loads(rig, rig.load(fileURLOf(copy))));
        const auto audio = e.activeAudioTrackIndex().value();
        std::filesystem::remove(copy);
        e.selectAudioTrack(e.audioTracks().value()[2].id);
        ASSERT_TRUE(waitUntil([&] { return e.state().value().kind() == PlaybackState::Kind::error; }, 30s));
        const auto text = e.state().value().errorMessage();
        EXPECT_EQ(text.rfind("Audio track switch failed: ", 0), 0u) << text;
        EXPECT_EQ(e.activeAudioTrackIndex().value(), audio);
        EXPECT_EQ(e.playbackBackend().value(), PlaybackBackend::none);
        const auto line = logs.last("[BrisenEngine] selectAudioTrack reload failed: ");
        EXPECT_NE(line.find(", playback stopped"), std::string::npos) << line;
    }
    {
        SCOPED_TRACE("a custom reader that fails when read again");
        EngineLogCapture logs;
        FacadeRig rig(FacadeRig::Player::fake);
        auto& e = *rig.engine;
        auto reader = std::make_shared<BreakableReader>(
            brisen::FileIOReader::open(mediaFixture("multi-audio-subs.mkv").string()));
        ASSERT_TRUE(loads(rig, rig.load(brisen::MediaSource::custom(reader))));
        const auto audio = e.activeAudioTrackIndex().value();
        reader->broken = true;
        e.selectAudioTrack(e.audioTracks().value()[2].id);
        ASSERT_TRUE(waitUntil([&] { return e.state().value().kind() == PlaybackState::Kind::error; }, 30s));
        const auto text = e.state().value().errorMessage();
        EXPECT_EQ(text.rfind("Reload failed: ", 0), 0u) << text;
        EXPECT_EQ(e.activeAudioTrackIndex().value(), audio);
        EXPECT_FALSE(logs.matching("[BrisenEngine] reload: custom reader reopen failed: ").empty());
        EXPECT_TRUE(logs.matching("[BrisenEngine] reload: loadNative").empty());
    }
}

TEST(BrisenEngineReload, PlayWhileAReloadBuildsTheSessionLeavesTheRestartedSessionPlaying)
{
    struct Case {
        std::string name;
        bool forceSoftware;
        bool customAudioOnly; // the own audio host plays a custom source's audio
        PlaybackBackend backend;
    };
    const Case cases[] = {
        {"software video", true, false, PlaybackBackend::software},
        {"own audio host", false, true, PlaybackBackend::audio},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectedWarnings warnings({"PulseAudioService"});
        brisen::BrisenEngine::setForceSoftwarePathForTesting(c.forceSoftware);
        FacadeRig rig(FacadeRig::Player::fake);
        auto& e = *rig.engine;
        const auto fixture = mediaFixture("multi-audio-subs.mkv");
        std::shared_ptr<Outcome<std::optional<brisen::SourceProbe>>> outcome;
        if (c.customAudioOnly) {
            brisen::LoadOptions options;
            options.audioOnly = true;
            outcome = rig.load(brisen::MediaSource::custom(brisen::FileIOReader::open(fixture.string())), options);
        } else {
            outcome = rig.load(fileURLOf(fixture));
        }
        const bool loaded = loads(rig, outcome);
        brisen::BrisenEngine::setForceSoftwarePathForTesting(false);
        ASSERT_TRUE(loaded);
        ASSERT_EQ(e.playbackBackend().value(), c.backend);

        // The user presses play while the switch rebuilds the session.
        const auto generation = e.loadGeneration();
        e.selectAudioTrack(e.audioTracks().value()[1].id);
        ASSERT_TRUE(waitUntil([&] { return e.loadGeneration() > generation; }));
        e.play();
        EXPECT_EQ(e.state().value(), PlaybackState::playing()) << "play() while loading publishes playing at once";
        // The reload publishes its backend once the restarted session stands.
        ASSERT_TRUE(waitUntil([&] { return e.playbackBackend().value() == c.backend; }, 30s));
        ASSERT_EQ(e.state().value(), PlaybackState::playing()) << e.state().value().toString();
        // The restarted session really plays: its clock moves (its position ticks run on the
        // rig's fake scheduler, which real time passing moves along).
        const double from = e.clock().currentTime.value();
        EXPECT_TRUE(waitUntil(
            [&] {
                rig.scheduler.advance(50ms);
                return e.clock().currentTime.value() > from + 0.5;
            },
            10s))
            << "the clock stays at " << e.clock().currentTime.value();
    }
}

TEST(BrisenEngineReload, AStopOrANewerLoadInterruptsAReloadWhoseSourceStalls)
{
    for (const bool newerLoad : {false, true}) {
        SCOPED_TRACE(newerLoad ? "a newer load" : "a stop");
        EngineLogCapture logs;
        FacadeRig rig(FacadeRig::Player::fake);
        auto& e = *rig.engine;
        auto reader = std::make_shared<StallingReader>(
            brisen::FileIOReader::open(mediaFixture("multi-audio-subs.mkv").string()));
        ASSERT_TRUE(loads(rig, rig.load(brisen::MediaSource::custom(reader))));
        reader->stall();
        e.selectAudioTrack(e.audioTracks().value()[1].id);
        // The reload's reopen reads the source again, and waits on it (also once the old
        // session, which shares the reader, has gone).
        ASSERT_TRUE(waitUntil([&] { return reader->blocked() > 0; }, 10s));
        spinFor(500ms);
        const bool reopenWaits = reader->blocked() > 0;
        const int wokenBefore = reader->wokenByCancel();
        std::shared_ptr<Outcome<std::optional<brisen::SourceProbe>>> newer;
        if (reopenWaits) {
            if (newerLoad)
                newer = rig.load(fileURLOf(mediaFixture("h264-aac-10s.mp4")));
            else
                e.stop();
        }
        const bool interrupted = waitUntil([&] { return reader->wokenByCancel() > wokenBefore; }, 5s);
        // Never leave a pool thread blocked past the test.
        while (reader->blocked() > 0) {
            reader->cancel();
            spinFor(10ms);
        }
        ASSERT_TRUE(reopenWaits);
        EXPECT_TRUE(interrupted) << "the reopen still waits for its source";
        if (newerLoad) {
            ASSERT_TRUE(loads(rig, newer));
            EXPECT_EQ(e.audioTracks().value().size(), 1u) << "the newer load's tracks stand";
        } else {
            EXPECT_EQ(e.state().value(), PlaybackState::idle());
        }
        spinFor(100ms);
        EXPECT_TRUE(logs.matching("[BrisenEngine] reload: loadNative").empty());
    }
}

// An audio track switch on an HTTP source opens the source again. When the server has stalled,
// a stop or a newer load cuts that open short at once: before, it went on through its waits and
// retries, and held one of the open pool's threads meanwhile. With a pool of one thread, a load
// after the stop needs that thread to open its own source.
TEST(BrisenEngineReload, AStopOrANewerLoadInterruptsASwitchWhoseHttpSourceStalls)
{
    for (const bool newerLoad : {false, true}) {
        SCOPED_TRACE(newerLoad ? "a newer load" : "a stop");
        TestHttpServer server;
        auto stalled = std::make_shared<std::atomic<bool>>(false);
        auto gate = std::make_shared<HttpGate>();
        const auto movie = mediaFixture("multi-audio-subs.mkv");
        server.handle("/movie.mkv", [stalled, gate, movie](const HttpRequestRecord&) {
            auto answer = HttpAnswer::fromFile(movie, "video/x-matroska");
            if (*stalled) answer.stallBeforeHead(gate);
            return answer;
        });
        FacadeRig rig(FacadeRig::Player::fake, {}, [](brisen::BrisenEngine::Environment& env) {
            env.openThreads = 1;
            // Long enough that a load waiting for the pool's thread shows, short enough that the
            // test ends soon when it does.
            env.networkSettings.readerTimings.openWait = 8s;
        });
        auto& e = *rig.engine;
        ASSERT_TRUE(loads(rig, rig.load(server.url("/movie.mkv"))));
        ASSERT_EQ(e.playbackBackend().value(), PlaybackBackend::native);

        *stalled = true;
        const std::size_t asked = server.requests("/movie.mkv").size();
        e.selectAudioTrack(e.audioTracks().value()[1].id);
        // The switch's session opens the source again and waits on the stalled server.
        ASSERT_TRUE(server.waitForRequests("/movie.mkv", asked + 1, 10s));
        spinFor(300ms);

        QElapsedTimer took;
        took.start();
        if (!newerLoad) {
            e.stop();
            EXPECT_LT(took.elapsed(), 1000) << "stop() waited";
            EXPECT_EQ(e.state().value(), PlaybackState::idle());
        }
        auto next = rig.load(fileURLOf(mediaFixture("h264-aac-10s.mp4")));
        const bool opened = FacadeRig::finish(next, 5s);
        EXPECT_TRUE(opened) << "the next load waited for the pool thread the stalled open held (" << took.elapsed()
                            << " ms)";
        gate->open();
        ASSERT_TRUE(FacadeRig::finish(next));
        ASSERT_FALSE(next->error) << describeError(next->error);
        EXPECT_EQ(e.state().value(), PlaybackState::playing());
        EXPECT_EQ(e.audioTracks().value().size(), 1u) << "the newer load's tracks stand";
    }
}
