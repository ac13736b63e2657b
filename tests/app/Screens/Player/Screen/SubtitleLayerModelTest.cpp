// The subtitle layer over the real player model: downloaded subtitles come from a real
// discovery over loopback services, embedded tracks from the own engine's real adapter over a
// fake engine, the system player's adapter is a fake without embedded tracks.
#include "app/Screens/Player/SubtitleLayerModel.h"
#include "tests/app/Player/Session/SubtitleRig.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;
using Shown = SubtitleLayerModel::Shown;

namespace {

// Each source carries one cue with its own text, so the cue texts alone tell which source the
// layer draws.
const QStringList kDownloadedLine{QStringLiteral("downloaded")};
const QStringList kEmbeddedLine{QStringLiteral("embedded")};

// Keeps only the cue texts, in the layer's order, for comparing against the one-line lists above.
QStringList layerTexts(const SubtitleLayerModel& layer)
{
    QStringList out;
    for (const auto& cue : layer.textCueList()) out << cue.text;
    return out;
}

// A film in Matroska (the own engine's) and in HLS (the system player's); Wyzie offers one
// Arabic subtitle, which discovery applies.
struct LayerRig {
    SubtitleRig subs{{"/film.mkv", "/film.m3u8"}};
    std::unique_ptr<PlayerModel> player;

    LayerRig()
    {
        // The adapter flag, the broken services and the offered subtitle are all set before film()
        // builds the player.
        subs.rig.realOwnAdapter = true;
        subs.breakTwoServices();
        subs.wyzie({"ar"}, {{"downloaded", "/subs/downloaded.srt"}});
        player = subs.film();
    }
    // Members are destroyed in reverse order, so player goes before subs; teardown runs before
    // either.
    ~LayerRig() { player->teardown(); }

    // Plays the film from the source whose address ends so.
    void play(const char* ending)
    {
        // Calls playSource for every source whose address has that ending; with no match nothing
        // plays.
        const auto& sources = player->sources();
        for (std::size_t i = 0; i < sources.size(); ++i)
            if (sources[i].url.endsWith(QLatin1String(ending))) player->playSource(int(i), 0);
    }
    void startWithDownload()
    {
        // Waits for discovery to resolve the subtitle before the Matroska source plays. The last
        // assertion guards engine(), which takes back() of the engine list; on failure it returns
        // only from this helper.
        subs.startAndDiscover(*player);
        ASSERT_TRUE(waitUntil([&] { return player->resolvedSub().has_value(); }));
        play(".mkv");
        ASSERT_FALSE(subs.rig.ownEngines.empty());
    }
    FakeOwnEngine& engine() { return *subs.rig.ownEngines.back(); }
    // The engine shows its text track 3 (cues from 3 s) and, with `picture`, a picture cue.
    void showEmbedded(bool picture = false)
    {
        // Track id 3 matches activeSubtitle below. The text cue has id 1 and the picture cue id 7,
        // both from 3.0 to 4.0 s, and the picture is a 4 by 2 white image.
        brisen::TrackInfo track{};
        track.id = 3;
        track.codec = "subrip";
        engine().subtitles = {track};
        std::vector<brisen::SubtitleCue> cues{brisen::SubtitleCue{1, 3.0, 4.0, std::string("embedded")}};
        if (picture) {
            QImage image(4, 2, QImage::Format_ARGB32);
            image.fill(Qt::white);
            cues.push_back(brisen::SubtitleCue{7, 3.0, 4.0, brisen::SubtitleImage{image, {}}});
        }
        engine().cues = cues;
        engine().activeSubtitle = 3;
    }
};

// A Matroska link without any subtitle service: no download.
struct PlainLayerRig {
    PlayerRig rig;
    std::unique_ptr<PlayerModel> player;

    PlainLayerRig()
    {
        rig.realOwnAdapter = true;
        player = rig.model(PlaybackTarget::direct(QUrl(QStringLiteral("https://media.example/film.mkv"))));
        rig.startAndWait(*player);
    }
    ~PlainLayerRig() { player->teardown(); }
};

} // namespace

TEST(SubtitleLayerModel, DecidesWhatIsDrawnInTheScreensOrder)
{
    struct Case {
        const char* name;
        bool downloaded, embedded;
        std::function<void(PlayerModel&)> then;
        Shown shown;
        QStringList cues;
    };
    const Case cases[] = {
        {"nothing in use", false, false, {}, Shown::None, {}},
        {"a downloaded subtitle", true, false, {}, Shown::External, kDownloadedLine},
        {"an embedded track wins over the download", true, true, {}, Shown::Embedded, kEmbeddedLine},
        {"an embedded track alone", false, true, {}, Shown::Embedded, kEmbeddedLine},
        {"switched off", true, true, [](PlayerModel& p) { p.turnOffSubs(); }, Shown::None, {}},
        {"in the floating window", true, true, [](PlayerModel& p) { p.togglePiP(); }, Shown::None, {}},
        {"no engine any more", true, false, [](PlayerModel& p) { p.teardown(); }, Shown::None, {}},
    };
    // Each case builds a fresh rig. Download cases come from LayerRig with track 3; the rest come
    // from PlainLayerRig with track 0, set directly on its engine.
    for (const Case& c : cases) {
        std::unique_ptr<LayerRig> withDownload;
        std::unique_ptr<PlainLayerRig> plain;
        PlayerModel* player = nullptr;
        FakeOwnEngine* engine = nullptr;
        if (c.downloaded) {
            withDownload = std::make_unique<LayerRig>();
            withDownload->startWithDownload();
            if (c.embedded) withDownload->showEmbedded();
            player = withDownload->player.get();
        } else {
            plain = std::make_unique<PlainLayerRig>();
            player = plain->player.get();
            engine = plain->rig.ownEngines.back();
            if (c.embedded) {
                brisen::TrackInfo track{};
                track.id = 0;
                track.codec = "subrip";
                engine->subtitles = {track};
                engine->cues = {brisen::SubtitleCue{1, 3.0, 4.0, std::string("embedded")}};
                engine->activeSubtitle = 0;
            }
        }
        // then runs before the layer exists, so the layer must read the player's current state
        // when setPlayer attaches it, not only later signals.
        if (c.then) c.then(*player);
        SubtitleLayerModel layer;
        layer.setPlayer(player);
        EXPECT_EQ(layer.shown(), c.shown) << c.name;
        EXPECT_EQ(layerTexts(layer), c.cues) << c.name;
        // Text is drawn for any shown source; pictures only for an embedded track.
        EXPECT_EQ(layer.showsText(), c.shown != Shown::None) << c.name;
        EXPECT_EQ(layer.showsPictures(), c.shown == Shown::Embedded) << c.name;
    }
}

TEST(SubtitleLayerModel, FollowsThePlayerAndTheEngineAsTheyChange)
{
    LayerRig r;
    SubtitleLayerModel layer;
    QSignalSpy changes(&layer, &SubtitleLayerModel::layerChanged);
    // Attached before start, so the layer sees nothing in use and must follow every later change
    // itself.
    layer.setPlayer(r.player.get());
    EXPECT_EQ(layer.shown(), Shown::None);

    r.startWithDownload();
    // An engine time of 1.5 s reads as 1500 ms; the offset is passed through unchanged.
    r.engine().time = 1.5;
    r.player->setSubtitleOffsetMs(-250);
    EXPECT_EQ(layer.shown(), Shown::External);
    EXPECT_EQ(layerTexts(layer), kDownloadedLine);
    EXPECT_EQ(layer.positionMs(), 1500);
    EXPECT_EQ(layer.offsetMs(), -250);
    EXPECT_TRUE(layer.pictureCueList().isEmpty());

    r.showEmbedded(true);
    EXPECT_EQ(layer.shown(), Shown::Embedded);
    EXPECT_EQ(layerTexts(layer), kEmbeddedLine);
    ASSERT_EQ(layer.pictureCueList().size(), 1);
    EXPECT_EQ(layer.pictureCueList()[0].id, 7);
    // The position follows the current engine: 3.5 s gives 3500.
    r.engine().time = 3.5;
    EXPECT_EQ(layer.positionMs(), 3500);

    // Cleared on the engine: back to the download.
    r.engine().activeSubtitle = std::nullopt;
    EXPECT_EQ(layer.shown(), Shown::External);
    EXPECT_TRUE(layer.pictureCueList().isEmpty());

    // Another adapter (the system player's has no embedded tracks); the old one no longer counts.
    FakeOwnEngine& old = r.engine();
    r.play(".m3u8");
    ASSERT_FALSE(r.subs.rig.made.empty());
    r.subs.rig.current().reportSubtitlePosition(4000);
    EXPECT_EQ(layer.positionMs(), 4000);
    EXPECT_EQ(layer.shown(), Shown::External);
    const auto before = changes.count();
    old.activeSubtitle = 3;
    old.time = 9.0;
    EXPECT_EQ(changes.count(), before);
    EXPECT_EQ(layer.positionMs(), 4000);

    // Turning subtitles off gives None and an empty text cue list, even though a download was
    // resolved.
    r.player->turnOffSubs();
    EXPECT_EQ(layer.shown(), Shown::None);
    EXPECT_TRUE(layer.textCueList().isEmpty());
}

TEST(SubtitleLayerModel, TextSitsHigherWhileTheChromeShows)
{
    SubtitleLayerModel layer;
    // The inset is 150 while the chrome shows, which is the starting state, and 90 while hidden.
    // Setting false twice signals once, so there are two changes in all.
    QSignalSpy insets(&layer, &SubtitleLayerModel::chromeVisibleChanged);
    EXPECT_EQ(layer.bottomInset(), 150);
    layer.setChromeVisible(false);
    EXPECT_EQ(layer.bottomInset(), 90);
    layer.setChromeVisible(false);
    layer.setChromeVisible(true);
    EXPECT_EQ(layer.bottomInset(), 150);
    EXPECT_EQ(insets.count(), 2);
}
