/*
 * Tests the two subtitle overlays driven by a playback position. The text model picks the cues
 * active at the position shifted by an offset and builds shadow and outline layers. The bitmap
 * model maps active picture cues into frames sized to the overlay. Both are checked for notifying
 * only when what they show changes. rowsOf reads any of their list models back as role-name maps.
 */
#include "app/UI/BitmapSubtitleOverlayModel.h"
#include "app/UI/SubtitleOverlayModel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QVariantMap>

#include <cmath>

using namespace vezl;

namespace {
// Wraps the cues in a QVariant, the form the setCues property takes.
QVariant cueList(std::initializer_list<SubtitleCue> cues) { return QVariant::fromValue(QList<SubtitleCue>(cues)); }

// The rows of a list model, each as a map from role name to value.
QList<QVariantMap> rowsOf(const ListModelBase* model)
{
    QList<QVariantMap> rows;
    for (int row = 0; row < model->count(); ++row) {
        QVariantMap values;
        // Every role of the model becomes a key, so the tests index layers and frames by role
        // name.
        for (const QByteArray& role : model->roleNames())
            values.insert(QString::fromUtf8(role), model->value(row, role));
        rows.append(values);
    }
    return rows;
}
} // namespace

TEST(SubtitleOverlayModel, FollowsThePositionAndKeepsTheLastTextWhileItFadesOut)
{
    SubtitleOverlayModel model;
    QSignalSpy changed(&model, &SubtitleOverlayModel::overlayChanged);
    QSignalSpy timing(&model, &SubtitleOverlayModel::timingChanged);
    QSignalSpy text(&model, &SubtitleOverlayModel::textChanged);
    // The cues overlap from 1500 to 2000 in cue time, which is when both lines show.
    model.setCues(cueList({{1000, 2000, "أهلا"}, {1500, 3000, "بكم"}}));
    // The offset is subtracted from the position, so position 1500 looks up cue time 1000.
    // Position 1400 maps to 900, before any cue.
    model.setOffsetMs(500);
    struct Case {
        double positionMs;
        bool hasText;
        QString shown;
    };
    // Cue ends are exclusive. At 2500 the lookup time is 2000, the first cue's end, so only the
    // second cue remains.
    const Case cases[] = {
        {1400, false, ""},         // t = 900
        {1500, true, "أهلا"},      // t = 1000
        {2100, true, "أهلا\nبكم"}, // both, the earlier start above
        {2499, true, "أهلا\nبكم"}, {2500, true, "بكم"},
        {3500, false, "بكم"}, // gone, but the fading box still holds its text
    };
    for (const auto& c : cases) {
        model.setPositionMs(c.positionMs);
        EXPECT_EQ(model.hasText(), c.hasText) << c.positionMs;
        EXPECT_EQ(model.shownText(), c.shown) << c.positionMs;
    }
    // Summing the three spies lets one comparison show that repeating the last position and
    // setting equal cues emits nothing at all.
    const auto before = changed.size() + timing.size() + text.size();
    model.setPositionMs(3500);
    model.setCues(cueList({{1000, 2000, "أهلا"}, {1500, 3000, "بكم"}}));
    EXPECT_EQ(changed.size() + timing.size() + text.size(), before); // nothing changed, nothing told
}

// Playback moves the position every tick; the view is told to rebuild only when what it shows
// changes, since every rebuild draws a new frame of the whole window.
TEST(SubtitleOverlayModels, APositionTickThatChangesNothingShownTellsTheViewNothing)
{
    SubtitleOverlayModel text;
    // The gap between the cues, 2000 to 3000, is where ticks must change nothing.
    text.setCues(cueList({{1000, 2000, "أهلا"}, {3000, 4000, "بكم"}}));
    QSignalSpy look(&text, &SubtitleOverlayModel::overlayChanged);
    QSignalSpy shown(&text, &SubtitleOverlayModel::textChanged);
    BitmapSubtitleOverlayModel pictures;
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    // The bitmap cues share the text cues' times, so both models should notify at the same ticks.
    pictures.setCues(QVariant::fromValue(QList<BitmapSubtitleCue>{{1, 1000, 2000, picture, QRectF(0, 0, 1, 1)},
                                                                  {2, 3000, 4000, picture, QRectF(0, 0, 1, 1)}}));
    pictures.setSize(QSizeF(100, 100));
    QSignalSpy frames(&pictures, &BitmapSubtitleOverlayModel::overlayChanged);
    struct Tick {
        double positionMs;
        int textTold;   // textChanged so far
        int framesTold; // the pictures' overlayChanged so far
    };
    // Counts are cumulative: each rises by one only at 1000, 2000 and 3000, where the active set
    // changes, and stays flat on the ticks between.
    const Tick ticks[] = {
        {100, 0, 0},  {600, 0, 0},            // nothing active yet
        {1000, 1, 1}, {1250, 1, 1}, {1999, 1, 1}, // the first cue, shown once
        {2000, 2, 2}, {2500, 2, 2},           // gone (the text stays for the fade)
        {3000, 3, 3}, {3900, 3, 3},           // the next one
    };
    for (const auto& t : ticks) {
        text.setPositionMs(t.positionMs);
        pictures.setPositionMs(t.positionMs);
        EXPECT_EQ(shown.size(), t.textTold) << t.positionMs;
        EXPECT_EQ(frames.size(), t.framesTold) << t.positionMs;
    }
    EXPECT_EQ(look.size(), 0); // the look never moved
    // setRaised changes only the look, so it emits overlayChanged once and leaves textChanged
    // alone.
    text.setRaised(true);
    EXPECT_EQ(look.size(), 1);
    EXPECT_EQ(shown.size(), 3);
}

TEST(SubtitleOverlayModel, ShadowRingsReachTheShadowOpacityAndTheOutlineAddsFourSharpCopies)
{
    SubtitleOverlayModel model;
    model.setTextScale(1.5);
    const auto rings = rowsOf(model.textLayers());
    // Two shadow rings of ringCopies layers each, with no outline layers yet.
    ASSERT_EQ(rings.size(), 2 * SubtitleOverlayModel::ringCopies);
    for (int ring = 0; ring < 2; ++ring) {
        // Stacked copies combine, so a ring's opacity is one minus the product of each copy's
        // transparency; this must come to 0.9.
        double clear = 1;
        for (int i = 0; i < SubtitleOverlayModel::ringCopies; ++i)
            clear *= 1 - rings[ring * SubtitleOverlayModel::ringCopies + i]["alpha"].toDouble();
        EXPECT_NEAR(1 - clear, 0.9, 1e-9) << ring;
    }
    // The first ring sits around (0, 1), the second around (0, 0).
    double meanDy = 0;
    // Averaging dy over the first ring checks that it is centred one unit down.
    for (int i = 0; i < SubtitleOverlayModel::ringCopies; ++i) meanDy += rings[i]["dy"].toDouble();
    EXPECT_NEAR(meanDy / SubtitleOverlayModel::ringCopies, 1.0, 1e-9);

    model.setOutline(true);
    const auto layers = rowsOf(model.textLayers());
    ASSERT_EQ(layers.size(), rings.size() + 4);
    // The outline offset is 1.6 times the text scale, 2.4 here. The four copies come after the
    // rings, placed right, left, down and up, at full alpha.
    const double w = 1.6 * 1.5;
    const QPointF expected[] = {{w, 0}, {-w, 0}, {0, w}, {0, -w}};
    for (int i = 0; i < 4; ++i) {
        const auto layer = layers[rings.size() + i];
        EXPECT_DOUBLE_EQ(layer["dx"].toDouble(), expected[i].x());
        EXPECT_DOUBLE_EQ(layer["dy"].toDouble(), expected[i].y());
        EXPECT_EQ(layer["alpha"].toDouble(), 1.0);
    }
}

TEST(BitmapSubtitleOverlayModel, FramesTheActivePicturesInTheOverlaySize)
{
    BitmapSubtitleOverlayModel model;
    QImage picture(40, 10, QImage::Format_ARGB32);
    picture.fill(Qt::yellow);
    // Cue rects are fractions of the overlay: cue 7 spans 0.1 to 0.9 across and 0.8 to 0.9 down.
    model.setCues(QVariant::fromValue(QList<BitmapSubtitleCue>{{7, 1000, 2000, picture, QRectF(0.1, 0.8, 0.8, 0.1)},
                                                               {8, 5000, 6000, picture, QRectF(0, 0, 1, 1)}}));
    model.setSize(QSizeF(1000, 500));
    // At 1999 only cue 7 is active, since cue 8 starts at 5000.
    model.setPositionMs(1999);
    const auto frames = rowsOf(model.activeFrames());
    ASSERT_EQ(frames.size(), 1);
    const QRectF frame = frames[0]["frame"].toRectF();
    EXPECT_EQ(frames[0]["cueId"].toInt(), 7);
    // In a 1000 by 500 overlay the rect becomes 800 by 50 at (100, 400), whose centre is (500,
    // 425).
    EXPECT_DOUBLE_EQ(frame.width(), 800);
    EXPECT_DOUBLE_EQ(frame.height(), 50);
    EXPECT_DOUBLE_EQ(frame.x() + 400, 500);
    EXPECT_DOUBLE_EQ(frame.y() + 25, 425);
    EXPECT_EQ(frames[0]["image"].value<QImage>(), picture);
    // The end time is exclusive, so at 2000 no frame remains.
    model.setPositionMs(2000);
    EXPECT_EQ(model.activeFrames()->count(), 0);
}
