/*
 * Checks the scrubber model, which turns a playback position, a duration, a buffered share and a
 * pixel width into played and buffered bar widths, knob and label placement, and a time label.
 * Hover, press, drag, release and leave feed pointer x positions into it. A drag only moves the
 * shown share, and the chosen fraction goes out through one committed signal at release. Each case
 * builds a fresh model through Bar, so pointer state never carries from one case to the next.
 */
#include "app/Screens/Player/ScrubberModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <limits>

using vezl::ScrubberModel;

namespace {
// Sets position before duration, then buffered and width; width defaults to 400, so expected
// widths are 400 times a fraction.
struct Bar {
    ScrubberModel m;
    Bar(double position, double duration, double buffered = 0, double width = 400)
    {
        m.setPosition(position);
        m.setDuration(duration);
        m.setBuffered(buffered);
        m.setWidth(width);
    }
};
} // namespace

TEST(ScrubberModel, PlayedShareIsClampedAndZeroWithoutADuration)
{
    struct Case {
        double position, duration, played;
    };
    // 30 of 120 gives 0.25 and a 100-wide played bar; 500 clamps to 1 and -5 to 0; a zero,
    // negative or NaN duration gives 0 whatever the position.
    const Case cases[] = {
        {30, 0, 0},      {30, -1, 0},   {30, std::numeric_limits<double>::quiet_NaN(), 0},
        {30, 120, 0.25}, {500, 120, 1}, {-5, 120, 0},
    };
    for (const Case& c : cases) {
        Bar b(c.position, c.duration);
        EXPECT_DOUBLE_EQ(b.m.played(), c.played) << c.position << "/" << c.duration;
        EXPECT_DOUBLE_EQ(b.m.playedWidth(), 400 * c.played);
    }
}

TEST(ScrubberModel, BufferedBarIsNeverShorterThanThePlayedOneNorLongerThanTheTrack)
{
    struct Case {
        double position, buffered, width;
    };
    // The played share is 60/120 = 0.5, so a buffered share of 0.2 is raised to the 200-wide
    // played bar, 0.8 gives 320, 1.7 clamps to the full 400, and a negative share at position 0
    // gives 0.
    const Case cases[] = {{60, 0.2, 200}, {60, 0.8, 320}, {60, 1.7, 400}, {0, -0.3, 0}};
    for (const Case& c : cases) {
        Bar b(c.position, 120, c.buffered, 400);
        EXPECT_DOUBLE_EQ(b.m.bufferedWidth(), c.width) << c.buffered;
    }
}

TEST(ScrubberModel, HoverThickensTheBarAndLabelsTheShareUnderThePointer)
{
    Bar b(30, 120);
    EXPECT_FALSE(b.m.active());
    EXPECT_EQ(b.m.barHeight(), 4);
    EXPECT_EQ(b.m.labelText(), "");
    // The pointer at 200 of 400 is half of 120 s, so the label reads 1:00.
    b.m.hover(200);
    EXPECT_TRUE(b.m.active());
    EXPECT_EQ(b.m.barHeight(), 7);
    EXPECT_EQ(b.m.labelText(), "1:00");
    // The knob's centre sits on the played edge, not under the pointer.
    EXPECT_DOUBLE_EQ(b.m.knobX(), 100 - 6.5);
    b.m.leave();
    EXPECT_FALSE(b.m.active());
    EXPECT_EQ(b.m.labelText(), "");

    Bar unknown(30, 0);
    // Without a duration the hovered time reads 0:00 rather than an empty label.
    unknown.m.hover(300);
    EXPECT_EQ(unknown.m.labelText(), "0:00");
}

TEST(ScrubberModel, DragFollowsThePointerClampedAndCommitsOnlyAtTheEnd)
{
    struct Case {
        double pressAt, dragTo, releaseAt, committed;
    };
    // The committed fraction is the release x over 400, clamped to 0..1: 300 gives 0.75 and 120
    // gives 0.3.
    const Case cases[] = {
        {100, 300, 300, 0.75}, // a drag
        {40, -80, -80, 0},     // dragged past the start
        {40, 900, 900, 1},     // dragged past the end
        {120, 120, 120, 0.3},  // a plain click
    };
    for (const Case& c : cases) {
        Bar b(30, 120);
        QSignalSpy commits(&b.m, &ScrubberModel::committed);
        b.m.press(c.pressAt);
        b.m.drag(c.dragTo);
        EXPECT_TRUE(b.m.dragging());
        EXPECT_EQ(commits.count(), 0) << "nothing is sought during the drag";
        EXPECT_DOUBLE_EQ(b.m.shownFraction(), std::clamp(c.dragTo / 400, 0.0, 1.0));
        b.m.release(c.releaseAt);
        ASSERT_EQ(commits.count(), 1);
        EXPECT_DOUBLE_EQ(commits.at(0).at(0).toDouble(), c.committed);
        EXPECT_FALSE(b.m.dragging());
        EXPECT_DOUBLE_EQ(b.m.shownFraction(), 0.25) << "back to the model's position";
    }
}

TEST(ScrubberModel, TheDragLabelWinsOverTheHoverLabel)
{
    // A press at 300 of 400 is 0.75 of 3600 s, which is 45:00. After release the hover at 100
    // shows again: 0.25 of 3600 s, which is 15:00.
    Bar b(0, 3600);
    b.m.hover(100);
    b.m.press(300);
    EXPECT_EQ(b.m.labelText(), "45:00");
    b.m.release(300);
    EXPECT_EQ(b.m.labelText(), "15:00");
}

TEST(ScrubberModel, LabelStaysOverTheBar)
{
    struct Case {
        double width, pointer, labelX;
    };
    // The label x is the pointer's share times the width, minus 28, raised to 0 and then capped at
    // width minus 60. The cap comes last, so it wins on bars under 60 wide: a 40-wide bar hovered
    // at 20 gives -20, and a 0.2 bar counted as 1 wide gives -59.
    const Case cases[] = {
        {400, 0, 0},     // would start left of the bar
        {400, 200, 172}, // f*w - 28
        {400, 400, 340}, // held at w - 60
        {40, 20, -20},   // a bar narrower than the label starts left of it
        {0.2, 0.1, -59}, // narrower than a point: one point wide
    };
    for (const Case& c : cases) {
        Bar b(0, 100, 0, c.width);
        b.m.hover(c.pointer);
        EXPECT_DOUBLE_EQ(b.m.labelX(), c.labelX) << c.width << " " << c.pointer;
    }
}

TEST(ScrubberModel, ASubPointBarCountsAsOnePointWide)
{
    // A width of 0.25 counts as 1, so half played is 0.5 wide and a release at 0.5 commits 0.5;
    // release commits even without a press.
    Bar b(60, 120, 0, 0.25);
    EXPECT_DOUBLE_EQ(b.m.barWidth(), 1);
    EXPECT_DOUBLE_EQ(b.m.playedWidth(), 0.5);
    QSignalSpy commits(&b.m, &ScrubberModel::committed);
    b.m.release(0.5);
    EXPECT_DOUBLE_EQ(commits.at(0).at(0).toDouble(), 0.5);
}

TEST(ScrubberModel, TellsObserversOnlyOfChanges)
{
    Bar b(30, 120);
    QSignalSpy changed(&b.m, &ScrubberModel::changed);
    // Setting the same position and duration, and calling leave with no hover, emit nothing. A new
    // position and the first hover at 10 emit once each; the repeated hover does not.
    b.m.setPosition(30);
    b.m.setDuration(120);
    b.m.leave();
    EXPECT_EQ(changed.count(), 0);
    b.m.setPosition(31);
    b.m.hover(10);
    b.m.hover(10);
    EXPECT_EQ(changed.count(), 2);
}
