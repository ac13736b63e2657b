#include "app/Screens/Player/SubtitleLayerModel.h"
#include "tests/app/Screens/Player/Screen/FakeSubtitleSources.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;
using Shown = SubtitleLayerModel::Shown;

namespace {

QVariantMap cueMap(qint64 start, qint64 end, const QString& text)
{
    return {{QStringLiteral("startMs"), start}, {QStringLiteral("endMs"), end}, {QStringLiteral("text"), text}};
}

const QVariantList kDownloaded{cueMap(1000, 2000, QStringLiteral("downloaded"))};
const QVariantList kEmbedded{cueMap(3000, 4000, QStringLiteral("embedded"))};

QVariant onePicture()
{
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return QVariant::fromValue(QList<BitmapSubtitleCue>{{7, 3000, 4000, image, QRectF(0.1, 0.8, 0.8, 0.1)}});
}

QStringList layerTexts(const SubtitleLayerModel& layer)
{
    QStringList out;
    for (const auto& cue : layer.textCueList()) out << cue.text;
    return out;
}

} // namespace

TEST(SubtitleLayerModel, DecidesWhatIsDrawnInTheScreensOrder)
{
    struct Case {
        const char* name;
        bool subsOff, pip, engine;
        int embeddedId;
        bool downloaded;
        Shown shown;
        QStringList cues;
    };
    const QStringList downloaded{QStringLiteral("downloaded")}, embedded{QStringLiteral("embedded")};
    const Case cases[] = {
        {"nothing in use", false, false, true, -1, false, Shown::None, {}},
        {"a downloaded subtitle", false, false, true, -1, true, Shown::External, downloaded},
        {"an embedded track wins over the download", false, false, true, 2, true, Shown::Embedded, embedded},
        {"an embedded track alone", false, false, true, 0, false, Shown::Embedded, embedded},
        {"switched off", true, false, true, 2, true, Shown::None, {}},
        {"in the floating window", false, true, true, 2, true, Shown::None, {}},
        {"no engine yet", false, false, false, -1, true, Shown::None, {}},
    };
    for (const Case& c : cases) {
        FakeSubtitleEngine engine;
        engine.activeEmbeddedSubtitleId = c.embeddedId;
        engine.embeddedTextCues = kEmbedded;
        FakeSubtitlePlayer player;
        player.subsOff = c.subsOff;
        player.pipActive = c.pip;
        player.engine = c.engine ? &engine : nullptr;
        player.hasResolvedSub = c.downloaded;
        player.resolvedSubCues = kDownloaded;
        SubtitleLayerModel layer;
        layer.setPlayer(&player);
        EXPECT_EQ(layer.shown(), c.shown) << c.name;
        EXPECT_EQ(layerTexts(layer), c.cues) << c.name;
        EXPECT_EQ(layer.showsText(), c.shown != Shown::None) << c.name;
        EXPECT_EQ(layer.showsPictures(), c.shown == Shown::Embedded) << c.name;
    }
}

TEST(SubtitleLayerModel, FollowsThePlayerAndTheEngineAsTheyChange)
{
    FakeSubtitleEngine engine;
    engine.embeddedTextCues = kEmbedded;
    engine.embeddedBitmapCues = onePicture();
    engine.subtitlePositionMs = 1500;
    FakeSubtitlePlayer player;
    SubtitleLayerModel layer;
    QSignalSpy changes(&layer, &SubtitleLayerModel::layerChanged);
    layer.setPlayer(&player);
    EXPECT_EQ(layer.shown(), Shown::None);

    player.setEngine(&engine);
    player.set([](auto& p) {
        p.hasResolvedSub = true;
        p.resolvedSubCues = kDownloaded;
        p.subtitleOffsetMs = -250;
    });
    EXPECT_EQ(layer.shown(), Shown::External);
    EXPECT_EQ(layerTexts(layer), QStringList{QStringLiteral("downloaded")});
    EXPECT_EQ(layer.positionMs(), 1500);
    EXPECT_EQ(layer.offsetMs(), -250);
    EXPECT_TRUE(layer.pictureCueList().isEmpty());

    engine.set([](auto& e) { e.activeEmbeddedSubtitleId = 3; });
    EXPECT_EQ(layer.shown(), Shown::Embedded);
    EXPECT_EQ(layerTexts(layer), QStringList{QStringLiteral("embedded")});
    ASSERT_EQ(layer.pictureCueList().size(), 1);
    EXPECT_EQ(layer.pictureCueList()[0].id, 7);
    engine.setPosition(3500);
    EXPECT_EQ(layer.positionMs(), 3500);

    // Cleared on the engine: back to the download.
    engine.set([](auto& e) { e.activeEmbeddedSubtitleId = -1; });
    EXPECT_EQ(layer.shown(), Shown::External);
    EXPECT_TRUE(layer.pictureCueList().isEmpty());

    // Another adapter (the system player's has no embedded tracks); the old one no longer counts.
    FakePlainEngine plain;
    player.setEngine(&plain);
    EXPECT_EQ(layer.positionMs(), 4000);
    EXPECT_EQ(layer.shown(), Shown::External);
    const auto before = changes.count();
    engine.set([](auto& e) { e.activeEmbeddedSubtitleId = 5; });
    engine.setPosition(9000);
    EXPECT_EQ(changes.count(), before);
    EXPECT_EQ(layer.positionMs(), 4000);

    player.set([](auto& p) { p.subsOff = true; });
    EXPECT_EQ(layer.shown(), Shown::None);
    EXPECT_TRUE(layer.textCueList().isEmpty());
}

TEST(SubtitleLayerModel, TextSitsHigherWhileTheChromeShows)
{
    SubtitleLayerModel layer;
    QSignalSpy insets(&layer, &SubtitleLayerModel::chromeVisibleChanged);
    EXPECT_EQ(layer.bottomInset(), 150);
    layer.setChromeVisible(false);
    EXPECT_EQ(layer.bottomInset(), 90);
    layer.setChromeVisible(false);
    layer.setChromeVisible(true);
    EXPECT_EQ(layer.bottomInset(), 150);
    EXPECT_EQ(insets.count(), 2);
}

TEST(SubtitleLayerModel, ReadsTextCuesInEitherForm)
{
    const QList<SubtitleCue> typed{{5, 6, QStringLiteral("typed")}};
    EXPECT_EQ(SubtitleLayerModel::textCuesFrom(QVariant::fromValue(typed)), typed);
    EXPECT_EQ(SubtitleLayerModel::textCuesFrom(QVariantList{cueMap(5, 6, QStringLiteral("typed"))}), typed);
    EXPECT_TRUE(SubtitleLayerModel::textCuesFrom(QVariant()).isEmpty());
    EXPECT_TRUE(SubtitleLayerModel::textCuesFrom(QStringLiteral("not cues")).isEmpty());
}
