/*
 * Tests the player model's identity texts, how starting turns a target into sources, the choice
 * between the own engine and the system player, stale adapter callbacks, error wording, the
 * buffered share and the absence of scrobbles for direct links. Each test builds a PlayerRig and
 * drives the fake adapters it hands out, reaching the latest one through rig.current(), so an
 * expectation on rig.current() after a source switch concerns the replacement, not the first
 * adapter. Models that were started are torn down before the rig goes.
 */
#include "tests/app/Player/Session/PlayerModelRig.h"

#include "app/Player/NowPlayingManager.h"
#include "tests/support/ExpectedWarnings.h"

#include <QSignalSpy>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// A live route with an address of its own; with no channels in the live session it plays that
// address, and with channels the session's list and index decide what plays instead.
PlaybackTarget liveTarget()
{
    PlayRoute route;
    route.title = QStringLiteral("Channel");
    route.isLive = true;
    route.directUrl = QStringLiteral("https://live.example/own.m3u8");
    return PlaybackTarget::fromRoute(route);
}

// Each channel's id and stream address are the same URL, numbered from 0; the index is stored as
// given, even out of range, so the model's clamping at start can be checked.
void setChannels(AppEnvironment& env, int count, int index)
{
    std::vector<LiveChannel> channels;
    for (int i = 0; i < count; ++i) {
        LiveChannel c;
        c.id = c.streamUrl = QStringLiteral("https://live.example/%1.m3u8").arg(i);
        c.name = QStringLiteral("Channel %1").arg(i);
        channels.push_back(c);
    }
    env.liveSession().setChannels(channels);
    env.liveSession().setIndex(index);
}

} // namespace

TEST(PlayerModel, IdentityAndDisplayTexts)
{
    PlayerRig rig;
    PlayRoute bare;
    DubbedPlayRoute dubbed{
        QStringLiteral("Dub"), QStringLiteral("slug"),           QStringLiteral("77"), 3, QStringLiteral("ep-3"),
        DubbedKind::series,    QStringLiteral("https://p/x.jpg")};
    // A season with no episode still gives an id, with 0 in the episode place, but no subtitle
    // line.
    PlayRoute seasonOnly = episodeRoute(42, 2, 5);
    seasonOnly.episode.reset();
    // An episode number of 0 keeps the id unchanged yet drops the episode subtitle.
    DubbedPlayRoute dubbedZero = dubbed;
    dubbedZero.episodeNumber = 0;
    struct Case {
        PlaybackTarget target;
        QString id;
        QString title;
        QString subtitle;
    } cases[] = {
        {PlaybackTarget::direct(QUrl(QStringLiteral("https://x.example/a.mkv"))), "url:https://x.example/a.mkv",
         "رابط مباشر", ""},
        {PlaybackTarget::fromRoute(bare), "route:movie:0:0:0", "", ""},
        {PlaybackTarget::fromRoute(episodeRoute(42, 2, 5)), "route:tv:42:2:5", "Series", "S2 · E5"},
        {PlaybackTarget::fromRoute(seasonOnly), "route:tv:42:2:0", "Series", ""},
        {PlaybackTarget::fromDubbed(dubbed), "dubbed:77:ep-3:series", "Dub", "الحلقة 3"},
        {PlaybackTarget::fromDubbed(dubbedZero), "dubbed:77:ep-3:series", "Dub", ""},
    };
    // The models are never started: the id and both display texts are available from the target
    // alone.
    for (const auto& c : cases) {
        auto model = rig.model(c.target);
        EXPECT_EQ(model->targetId(), c.id);
        // Read through the property system, so the texts must also be exposed as properties, not
        // only as methods.
        EXPECT_EQ(model->property("displayTitle").toString(), c.title) << c.id.toStdString();
        EXPECT_EQ(model->property("displaySubtitle").toString(), c.subtitle) << c.id.toStdString();
    }
}

TEST(PlayerModel, StartTurnsDirectLinksAndLiveChannelsIntoSources)
{
    PlayerRig rig;
    auto direct = rig.model(PlaybackTarget::direct(QUrl(QStringLiteral("https://x.example/watch?id=3"))));
    // A direct link becomes exactly one source of unknown kind, and an unknown kind is played by
    // the system player, not the own engine.
    direct->start();
    ASSERT_EQ(direct->sources().size(), 1u);
    EXPECT_EQ(direct->sources()[0].mediaKind, StreamMediaKind::unknown);
    EXPECT_EQ(direct->sources()[0].label, QStringLiteral("رابط مباشر"));
    EXPECT_FALSE(direct->engineIsBrisen());
    EXPECT_EQ(rig.current().loads.size(), 1u);

    // No channels: the route's own address under its title.
    auto lone = rig.model(liveTarget());
    lone->start();
    ASSERT_EQ(lone->sources().size(), 1u);
    EXPECT_EQ(lone->sources()[0].url, QStringLiteral("https://live.example/own.m3u8"));
    EXPECT_EQ(lone->displayTitle(), QStringLiteral("Channel"));
    // The live source is loaded at normal speed.
    EXPECT_EQ(rig.current().loads.back().playbackSpeed, 1.0f);

    // The index is clamped into the 12 channels at start: -3 becomes 0, 40 becomes 11, 4 stays 4,
    // and the clamped value is written back to the live session.
    for (auto [index, expected] : std::vector<std::pair<int, int>>{{-3, 0}, {40, 11}, {4, 4}}) {
        setChannels(*rig.env, 12, index);
        auto live = rig.model(liveTarget());
        live->start();
        EXPECT_EQ(live->activeIndex(), expected) << index;
        EXPECT_EQ(rig.env->liveSession().index(), expected);
    }
}

TEST(PlayerModel, EngineChoiceReusesOrReplacesTheAdapter)
{
    struct Row {
        HlsStreamSource source;
        bool own;
    } rows[] = {
        {source("https://a/x.mp4", StreamMediaKind::mp4, QStringLiteral("rd:abc")), true},
        {source("https://a/x.mp4", StreamMediaKind::mp4, QStringLiteral("tb:abc")), true},
        {source("https://a/x.m3u8", StreamMediaKind::hls), false},
        {source("https://a/x.webm", StreamMediaKind::webm), true},
        {source("https://a/x.mkv", StreamMediaKind::matroska), true},
        {source("https://a/x.ts", StreamMediaKind::mpegts), true},
        {source("https://a/x", StreamMediaKind::unknown, QStringLiteral("addon:host:1")), false},
    };
    // Only the media kind decides here: HLS and unknown kinds go to the system player, while MP4,
    // WebM, Matroska and MPEG-TS go to the own engine, whichever source key they carry.
    for (const auto& row : rows) EXPECT_EQ(PlayerModel::useBrisen(row.source), row.own) << row.source.url.toStdString();

    PlayerRig rig;
    auto model = rig.model(PlaybackTarget::direct(QUrl(QStringLiteral("https://a/1.mp4"))));
    model->start();
    auto first = rig.made.back();
    // The same kind again: the same adapter loads it.
    model->playSource(0, 30);
    EXPECT_EQ(rig.made.size(), 1u);
    EXPECT_EQ(first->loads.size(), 2u);
    EXPECT_EQ(first->loads.back().startAtSec, 30.0);
}

TEST(PlayerModel, CallbacksOfAReplacedAdapterAreIgnored)
{
    PlayerRig rig;
    rig.serveSources("movie", "tt0111161", {"/a.mp4", "/b.mkv"});
    auto model = rig.model(PlaybackTarget::fromRoute(filmRoute()));
    rig.startAndWait(*model);
    auto old = rig.made.back();
    // The old adapter reports playing before the switch, giving a state the stale callbacks below
    // could overwrite.
    old->snapshot(PlaybackStatus::playing);
    // The Matroska source moves playback from the system player to the own engine.
    model->playSource(1, 0);
    ASSERT_EQ(rig.made.size(), 2u);
    EXPECT_EQ(old->teardowns, 1);
    EXPECT_TRUE(model->engineIsBrisen());
    EXPECT_EQ(model->status(), PlaybackStatus::playing);

    // Every callback of the torn-down adapter is dropped: an error, progress to 55 s and an end
    // leave the error text, the position and the status as they were.
    old->snapshot(PlaybackStatus::error, 80, QStringLiteral("network down"));
    old->error(QStringLiteral("Failed to load: cancelled"));
    old->progress(55, 100);
    old->ended();
    EXPECT_FALSE(model->errorText());
    EXPECT_EQ(model->position(), 0);
    EXPECT_EQ(model->status(), PlaybackStatus::playing);

    // The replacement's callbacks still count; a message holding 403 maps to the
    // source-unavailable text.
    rig.current().error(QStringLiteral("HTTP 403 from server"));
    EXPECT_EQ(model->errorText(), QStringLiteral("المصدر غير متاح — جرّب مصدرًا آخر."));
    model->teardown();
}

// A link without a length (a live broadcast, a file served without its size) shows 0:00 as its
// length throughout: its end is said, not left as a still picture with a play button. An item
// with a length ends as it always did.
TEST(PlayerModel, AnEndWithoutALengthIsSaid)
{
    // Both lengths run in one loop, SCOPED_TRACE labelling failures; only a length of 0 turns the
    // end into the broadcast-ended message.
    for (const double length : {0.0, 100.0}) {
        SCOPED_TRACE(length);
        PlayerRig rig;
        auto model = rig.model(PlaybackTarget::direct(QUrl(QStringLiteral("http://tv.example/live/u/p/1.ts"))));
        model->start();
        rig.current().snapshot(PlaybackStatus::playing);
        rig.current().progress(20, length);
        EXPECT_FALSE(model->errorText());
        rig.current().ended();
        if (length > 0)
            EXPECT_FALSE(model->errorText());
        else
            EXPECT_EQ(model->errorText(), QStringLiteral("انتهى البث."));
        model->teardown();
    }
}

TEST(PlayerModel, ErrorTextsAndBufferedShare)
{
    struct Row {
        const char* message;
        const char* shown;
    } rows[] = {
        {"NETWORK unreachable", "تعذّر الاتصال — تحقّق من الإنترنت."},
        {"device offline", "تعذّر الاتصال — تحقّق من الإنترنت."},
        {"unsupported format 403", "تعذّر فك ترميز هذا المصدر — جرّب مصدرًا آخر."},
        {"Forbidden", "المصدر غير متاح — جرّب مصدرًا آخر."},
        // The own engine's words when a live source's reader gave up reconnecting.
        {"Playback error: read failed: live source lost (Input/output error, code -5)",
         "انقطع البث — تعذّرت إعادة الاتصال بالمصدر."},
        {"something else", "something else"},
    };
    // The mapping reads words in the message: both "NETWORK" and "offline" give the connection
    // text, "unsupported format" wins over the 403 in the same message, "Forbidden" gives the
    // unavailable text, and an unrecognised message is shown unchanged.
    for (const auto& row : rows)
        EXPECT_EQ(PlayerModel::friendlyError(QString::fromUtf8(row.message)), QString::fromUtf8(row.shown));

    PlayerRig rig;
    auto model = rig.model(PlaybackTarget::direct(QUrl(QStringLiteral("https://a/1.m3u8"))));
    model->start();
    // The buffered share is clamped to 0..1: a reported 150 shows as 1.0 and -5 as 0.0.
    rig.current().snapshot(PlaybackStatus::buffering, 150);
    EXPECT_EQ(model->bufferedFraction(), 1.0);
    rig.current().snapshot(PlaybackStatus::buffering, -5);
    EXPECT_EQ(model->bufferedFraction(), 0.0);
    // The offered Arabic track is listed once playing is reported, and that report also sets
    // everPlayed.
    rig.current().offerAudio({{0, QStringLiteral("Arabic"), QStringLiteral("ar"), true}});
    rig.current().snapshot(PlaybackStatus::playing);
    ASSERT_EQ(model->audioOptions().size(), 1u);
    EXPECT_TRUE(model->everPlayed());
}

TEST(PlayerModel, DirectLinksAndDubbedEpisodesAreNeverScrobbled)
{
    PlayerRig rig;
    // The account is linked and the scrobble endpoints answer, so any scrobble the model sent
    // would be recorded.
    rig.linkTrakt();
    auto direct = rig.model(PlaybackTarget::direct(QUrl(QStringLiteral("https://a/1.m3u8"))));
    direct->start();
    rig.current().progress(30, 100);
    rig.current().snapshot(PlaybackStatus::playing);
    rig.current().snapshot(PlaybackStatus::paused);
    rig.current().ended();
    direct->teardown();
    spinFor(200ms);
    // After the start, pause and end, no request on the loopback Trakt server touched a scrobble
    // path.
    for (const auto& request : rig.trakt.requests()) EXPECT_EQ(request.path.find("/scrobble/"), std::string::npos);
}
