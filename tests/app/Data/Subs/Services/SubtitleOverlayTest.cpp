/*
 * Checks the two subtitle overlays. The text overlay joins the cues active at the player position,
 * shifted by an offset, and derives font, outline, margin and box values from its style fields.
 * The bitmap overlay picks the active picture cues and maps a cue's normalised rectangle onto a
 * frame size. Each test sets public fields directly and reads the derived values back, so the only
 * order needed is to set fields before reading.
 */
#include "app/Data/Subs/BitmapSubtitleOverlay.h"
#include "app/Data/Subs/SubtitleOverlay.h"
#include "tests/app/Data/Subs/QtPrinters.h"

#include <gtest/gtest.h>

using namespace vezl;
using namespace Qt::StringLiterals;

namespace {

TEST(SubtitleOverlay, ShowsTheActiveCuesJoinedInStartOrder)
{
    SubtitleOverlay overlay;
    EXPECT_FALSE(overlay.activeText());
    overlay.cues = {{1000, 3000, u"أول"_s}, {2000, 4000, u"second"_s}, {5000, 6000, u"third"_s}};
    overlay.positionMs = 4500;
    EXPECT_FALSE(overlay.activeText());
    overlay.positionMs = 2500;
    // At 2500 the first two cues (1000–3000 and 2000–4000) overlap, so both show, joined by a
    // newline in start order.
    EXPECT_EQ(overlay.activeText(), u"أول\nsecond"_s);
    overlay.cues = {{1000, 2000, u"late"_s}};
    // With offset 500, the cue 1000–2000 is active from 1500 up to but not including 2500. The
    // loops check both sides of each edge: the start is inclusive and the end exclusive.
    overlay.offsetMs = 500;
    for (qint64 at : {1500, 2499}) {
        overlay.positionMs = at;
        EXPECT_EQ(overlay.activeText(), u"late"_s) << at;
    }
    for (qint64 at : {1499, 2500}) {
        overlay.positionMs = at;
        EXPECT_FALSE(overlay.activeText()) << at;
    }
}

TEST(SubtitleOverlay, StyleValues)
{
    SubtitleOverlay overlay;
    overlay.scale = 1.5;
    overlay.baseFontSize = 30;
    overlay.bottomInset = 90;
    // Font size is base times scale: 30 × 1.5 = 45.
    EXPECT_DOUBLE_EQ(overlay.fontSize(), 45);
    EXPECT_DOUBLE_EQ(overlay.outlineWidth(), 0);
    overlay.outline = true;
    // Outline width is zero until outline is set, then 2.4 at these values. The second offset lies
    // that same width to the left.
    EXPECT_DOUBLE_EQ(overlay.outlineWidth(), 2.4);
    EXPECT_EQ(overlay.outlineOffsets()[1], QPointF(-2.4, 0));
    EXPECT_DOUBLE_EQ(overlay.bottomMargin(), 90);
    overlay.raised = true;
    // Raising lifts the bottom margin from the plain inset of 90 to 230.
    EXPECT_DOUBLE_EQ(overlay.bottomMargin(), 230);
    EXPECT_FALSE(overlay.drawsBox());
    overlay.boxOpacity = 0.5;
    EXPECT_TRUE(overlay.drawsBox());
}

TEST(BitmapSubtitleOverlay, PlacesActivePicturesByTheirRectangle)
{
    BitmapSubtitleOverlay overlay;
    // Cues are listed out of time order, so the check at 1000 depends on times and not on list
    // position to find only id 1.
    overlay.cues = {{2, 5000, 6000, {}, {}}, {1, 1000, 2000, {}, QRectF(0.1, 0.8, 0.8, 0.1)}};
    overlay.positionMs = 1000;
    ASSERT_EQ(overlay.activeCues().size(), 1);
    EXPECT_EQ(overlay.activeCues()[0].id, 1);
    // 2000 is cue 1's end, which is excluded, and no other cue covers it.
    overlay.positionMs = 2000;
    EXPECT_TRUE(overlay.activeCues().isEmpty());
    // With offset 4000, position 9999 falls on 5999, the last millisecond inside cue 2's 5000–6000
    // window.
    overlay.offsetMs = 4000;
    overlay.positionMs = 9999;
    EXPECT_EQ(overlay.activeCues()[0].id, 2);
    // The rectangle (0.1, 0.8, 0.8, 0.1) on a 1000×500 frame spans x 100..900 and y 400..450. That
    // gives a size of 800×50 and a centre of (500, 425).
    const QRectF frame = BitmapSubtitleOverlay::frame(overlay.cues[1], QSizeF(1000, 500));
    EXPECT_EQ(frame.size(), QSizeF(800, 50));
    EXPECT_EQ(frame.center(), QPointF(500, 425));
}

} // namespace
