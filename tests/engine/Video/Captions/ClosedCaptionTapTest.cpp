/*
 * Drives ClosedCaptionTap with hand-built caption byte triplets and checks the cue snapshots it
 * publishes. TapRig wraps each payload in an AVPacket with a chosen pts, dts and time base, then
 * calls ingest. It records every callback with its cue list, sequence number and stream index.
 * Helpers build parity-correct byte pairs and whole pop-on captions, and timed() flattens cues for
 * comparison. A final fixture runs a real file through the segment producer, which forwards
 * caption packets to the tap through a weak pointer.
 */
#include "engine/Video/Producer/ClosedCaptionTap.h"

#include "tests/engine/Video/MediaInput.h"
#include "tests/engine/Video/Producer/ProducerHarness.h"
#include "tests/support/MediaFixtures.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using brisen::ClosedCaptionTap;
using brisen::SubtitleCue;

namespace {

// Gives the byte odd parity. If the low seven bits already hold an odd number of ones, bit 7 stays
// clear; otherwise it is set. For example, 0x14 has two ones and becomes 0x94.
uint8_t odd(uint8_t c)
{
    return (std::popcount(static_cast<unsigned>(c & 0x7F)) & 1) ? (c & 0x7F) : static_cast<uint8_t>(c | 0x80);
}

// Each triplet is a flag byte followed by two parity-coded bytes. 0xFC is the default, and the
// field test swaps in other flag values to show they are ignored.
std::vector<uint8_t> triplet(uint8_t c1, uint8_t c2, uint8_t flags = 0xFC) { return {flags, odd(c1), odd(c2)}; }

// Concatenates the parts in order into one payload.
std::vector<uint8_t> bytes(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Fixed command pairs, each a triplet of its own. They are combined with chars() so that one
// packet can hold several commands.
const auto RCL = triplet(0x14, 0x20), EOC = triplet(0x14, 0x2F), EDM = triplet(0x14, 0x2C), RU2 = triplet(0x14, 0x25),
           CR = triplet(0x14, 0x2D), PAC15 = triplet(0x14, 0x70);
std::vector<uint8_t> chars(char a, char b) { return triplet(static_cast<uint8_t>(a), static_cast<uint8_t>(b)); }
// A pop-on caption of two characters, written and shown in one packet.
std::vector<uint8_t> popOn(char a, char b) { return bytes({RCL, PAC15, chars(a, b), EOC}); }

// Deleter that releases the packet allocated in feed, even when ASSERT_EQ returns early.
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Feeds hand-made packets (in milliseconds) and keeps every snapshot.
struct TapRig {
    struct Snapshot {
        std::vector<SubtitleCue> cues;
        int64_t seq;
        int32_t stream;
    };
    std::vector<Snapshot> snapshots;
    // Each published cue list is moved into snapshots, so snapshots.size() counts publications and
    // back() holds the latest state.
    ClosedCaptionTap tap{7, [this](std::vector<SubtitleCue> cues, int64_t seq, int32_t stream) {
                             snapshots.push_back({std::move(cues), seq, stream});
                         }};

    // Times are in milliseconds through the default 1/1000 time base, and dts stays absent unless
    // a test supplies it.
    void feed(const std::vector<uint8_t>& payload, int64_t pts, int64_t dts = AV_NOPTS_VALUE,
              AVRational timeBase = {1, 1000})
    {
        std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
        // av_new_packet sizes the data buffer to the payload, which the copy below then fills.
        ASSERT_EQ(av_new_packet(packet.get(), static_cast<int>(payload.size())), 0);
        std::copy(payload.begin(), payload.end(), packet->data);
        packet->pts = pts;
        packet->dts = dts;
        tap.ingest(packet.get(), timeBase);
    }
    std::vector<SubtitleCue> cues() const
    {
        // Before any publication there are no cues, so an empty list is returned instead of
        // calling back() on an empty vector.
        return snapshots.empty() ? std::vector<SubtitleCue>{} : snapshots.back().cues;
    }
};

struct Timed {
    double start;
    double end;
    std::string text;
    bool operator==(const Timed&) const = default;
};

std::vector<Timed> timed(const std::vector<SubtitleCue>& cues)
{
    std::vector<Timed> out;
    // A cue without text shows up as an empty string.
    for (const auto& c : cues) out.push_back({c.startTime, c.endTime, c.text().value_or("")});
    return out;
}

} // namespace

TEST(ClosedCaptionTapTest, CaptionLastsUntilTheNextScreenChangeOrTwelveSeconds)
{
    TapRig rig;
    // With no following change, the cue ends provisionally 12 s after its start, so 10 s gives an
    // end of 22 s.
    rig.feed(popOn('H', 'I'), 10000);
    EXPECT_EQ(timed(rig.cues()), (std::vector<Timed>{{10.0, 22.0, "HI"}})) << "provisional end";
    // The erase at 13.5 s replaces the provisional end. Each publication raises seq by one and
    // carries the stream index 7 given to the tap.
    rig.feed(EDM, 13500);
    EXPECT_EQ(timed(rig.cues()), (std::vector<Timed>{{10.0, 13.5, "HI"}}));
    ASSERT_EQ(rig.snapshots.size(), 2u);
    EXPECT_EQ(rig.snapshots[0].seq, 1);
    EXPECT_EQ(rig.snapshots[1].seq, 2);
    EXPECT_EQ(rig.snapshots[1].stream, 7);
}

TEST(ClosedCaptionTapTest, RollUpCarriageReturnClosesAndOpens)
{
    TapRig rig;
    // In roll-up mode each CR ends the current line's cue at the packet time and starts the next
    // one. AB runs from 18 to 20 s, and CD starts at 20 s with the 12 s provisional end.
    rig.feed(bytes({RU2, chars('A', 'B'), CR}), 18000);
    rig.feed(bytes({chars('C', 'D'), CR}), 20000);
    EXPECT_EQ(timed(rig.cues()), (std::vector<Timed>{{18.0, 20.0, "AB"}, {20.0, 32.0, "CD"}}));
}

TEST(ClosedCaptionTapTest, SameTextWithinATenthReopensTheEarlierCue)
{
    TapRig rig;
    rig.feed(popOn('H', 'I'), 10000);
    // HI ends after 30 ms and the same text returns 30 ms later, which is within a tenth of a
    // second, so no second HI cue appears.
    rig.feed(EDM, 10030);
    rig.feed(popOn('H', 'I'), 10060);
    EXPECT_EQ(timed(rig.cues()), (std::vector<Timed>{{10.0, 10.03, "HI"}}));
    // The reopened cue is the open one: the next change does not shorten it (it already ended).
    rig.feed(popOn('N', 'O'), 11000);
    EXPECT_EQ(timed(rig.cues()), (std::vector<Timed>{{10.0, 10.03, "HI"}, {11.0, 23.0, "NO"}}));
}

TEST(ClosedCaptionTapTest, PacketTimes)
{
    struct Case {
        const char* name;
        int64_t pts;
        int64_t dts;
        AVRational timeBase;
        double expected;
    };
    // The start time comes from pts, or from dts when pts is absent, scaled by the time base.
    // 450000 at 1/90000 gives 5.0 s; having no timestamp, or a zero numerator, gives 0.0.
    const Case cases[] = {
        {"dts when pts is absent", AV_NOPTS_VALUE, 900, {1, 1000}, 0.9},
        {"90 kHz", 450000, AV_NOPTS_VALUE, {1, 90000}, 5.0},
        {"no timestamps at all", AV_NOPTS_VALUE, AV_NOPTS_VALUE, {1, 1000}, 0.0},
        {"unusable time base", 5000, AV_NOPTS_VALUE, {0, 1}, 0.0},
    };
    for (const auto& c : cases) {
        TapRig rig;
        rig.feed(popOn('H', 'I'), c.pts, c.dts, c.timeBase);
        ASSERT_EQ(rig.cues().size(), 1u) << c.name;
        EXPECT_DOUBLE_EQ(rig.cues()[0].startTime, c.expected) << c.name;
    }
    TapRig rig;
    rig.feed(popOn('H', 'I'), 4000);
    // The untimed erase reuses the 4 s of the previous packet, so the cue ends where it started.
    rig.feed(EDM, AV_NOPTS_VALUE);
    EXPECT_EQ(timed(rig.cues()), (std::vector<Timed>{{4.0, 4.0, "HI"}})) << "an untimed packet takes the last time";
}

TEST(ClosedCaptionTapTest, JumpBackOverASecondOrARequestStartsOver)
{
    TapRig small;
    small.feed(popOn('H', 'I'), 100000);
    // Going from 100 s to 99.5 s is only half a second back, below the jump threshold, so both
    // captions remain.
    small.feed(popOn('N', 'O'), 99500);
    EXPECT_EQ(small.cues().size(), 2u) << "half a second back is not a jump";

    TapRig jump;
    jump.feed(popOn('H', 'I'), 100000);
    // Going from 100 s to 98.9 s is 1.1 s back, so the tap starts over and HI is gone.
    jump.feed(bytes({chars('N', 'O'), EOC}), 98900);
    // Started over: the decoder forgot the pop-on mode's pending memory, so the characters land
    // in the hidden memory of a fresh decoder and the EOC shows them alone.
    EXPECT_EQ(timed(jump.cues()), (std::vector<Timed>{{98.9, 110.9, "NO"}}));

    TapRig requested;
    requested.feed(popOn('H', 'I'), 5000);
    // requestReset makes the next ingest start over just like a jump does, dropping the earlier
    // HI.
    requested.tap.requestReset();
    requested.feed(popOn('H', 'I'), 5500);
    ASSERT_EQ(requested.cues().size(), 1u);
    EXPECT_EQ(requested.cues()[0].id, 1) << "ids keep counting across a start over";
    EXPECT_EQ(requested.snapshots.back().seq, 2);
}

TEST(ClosedCaptionTapTest, PrunesCuesThatEndedLongAgo)
{
    TapRig rig;
    // Nineteen captions, AX through SX, start every 10 s from 0 to 180 s, and each is erased 5 s
    // after it starts.
    for (int t = 0; t <= 180; t += 10) {
        rig.feed(popOn(static_cast<char>('A' + t / 10), 'X'), t * 1000);
        rig.feed(EDM, t * 1000 + 5000);
    }
    // ZZ arrives at 186 s. AX, which ended 181 s earlier, is pruned; BX, which ended 171 s
    // earlier, stays. That leaves BX to SX plus ZZ.
    rig.feed(popOn('Z', 'Z'), 186000);
    const size_t before = rig.cues().size();
    EXPECT_EQ(before, 18u + 1u) << "at 186 s the caption that ended at 5 s is already gone";
    const size_t snapshots = rig.snapshots.size();
    rig.feed(triplet(0x14, 0x22), 200000); // alarm off: nothing on screen changes
    EXPECT_EQ(rig.snapshots.size(), snapshots) << "a packet that changes nothing publishes and prunes nothing";
    // At 200 s, BX (ended 185 s earlier) is pruned while CX (ended 175 s earlier) stays. ZZ keeps
    // its provisional 198 s end because QQ comes after it.
    rig.feed(popOn('Q', 'Q'), 200000);
    const auto cues = timed(rig.cues());
    ASSERT_EQ(cues.size(), before) << "at 200 s the caption that ended at 15 s goes, QQ comes";
    EXPECT_EQ(cues.front(), (Timed{20.0, 25.0, "CX"}));
    EXPECT_EQ(cues[cues.size() - 2], (Timed{186.0, 198.0, "ZZ"}));
    EXPECT_EQ(cues.back(), (Timed{200.0, 212.0, "QQ"}));
}

TEST(ClosedCaptionTapTest, OnlyFieldOnePairsAreDecoded)
{
    TapRig rig;
    auto fieldTwo = popOn('H', 'I');
    // Every third byte is a flag byte, so rewriting all of them moves the whole caption to another
    // pair kind.
    for (size_t i = 0; i < fieldTwo.size(); i += 3) fieldTwo[i] = 0xFD;
    auto invalid = popOn('H', 'I');
    for (size_t i = 0; i < invalid.size(); i += 3) invalid[i] = 0xF8;
    rig.feed(fieldTwo, 1000);
    rig.feed(invalid, 2000);
    // A 0xFF flag byte is ignored as well, so none of these three packets publishes anything.
    rig.feed(bytes({triplet(0x01, 0x02, 0xFF)}), 3000);
    EXPECT_TRUE(rig.snapshots.empty());
}

// The caption track of a real file: an SCC-sourced eia_608 track in a MOV beside H.264, read by
// the segment producer, which hands the caption packets to the tap while it remuxes the video.
class ClosedCaptionProducerTest : public ::testing::Test {
protected:
    // Removes the per-test cache directory that the producer wrote into.
    void TearDown() override { std::filesystem::remove_all(cacheRoot_); }
    // The process id and test name keep separate runs and tests from sharing a cache directory.
    std::filesystem::path cacheRoot_ = std::filesystem::temp_directory_path() /
        ("cc-tap-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(ClosedCaptionProducerTest, ProducerFeedsTheTapFromTheSource)
{
    const auto file = vezl::test::mediaFixture("h264-cc608.mov");
    vezl::test::MediaInput probe(file);
    int ccIndex = -1;
    // Keeps the last EIA-608 stream found; the assertion below requires at least one.
    for (unsigned i = 0; i < probe.ctx()->nb_streams; ++i)
        if (probe.stream(int(i))->codecpar->codec_id == AV_CODEC_ID_EIA_608) ccIndex = int(i);
    ASSERT_GE(ccIndex, 0);

    // The mutex guards latest, which the callback writes and the test reads after the run.
    std::mutex m;
    std::vector<SubtitleCue> latest;
    auto tap = std::make_shared<ClosedCaptionTap>(ccIndex, [&](std::vector<SubtitleCue> cues, int64_t, int32_t) {
        std::lock_guard g(m);
        latest = std::move(cues);
    });
    vezl::test::ProducerSession s(file.string(), cacheRoot_);
    s.session->closedCaptionStreamIndexForSession = ccIndex;
    // The observer holds only a weak pointer, so it never extends the tap's lifetime and skips
    // packets once the tap is gone.
    std::weak_ptr<ClosedCaptionTap> weak = tap;
    s.session->closedCaptionObserverForSession = [weak](const AVPacket* packet, AVRational timeBase) {
        if (auto alive = weak.lock()) alive->ingest(packet, timeBase);
    };
    s.selectAudioAndBuild();
    EXPECT_EQ(s.runToEnd().kind, brisen::HLSSegmentProducer::PumpExitKind::eof);

    std::lock_guard g(m);
    // The fixture's second caption is never erased, so it keeps the 12 s provisional end and runs
    // from 3 s to 15 s.
    ASSERT_EQ(latest.size(), 2u);
    EXPECT_EQ(latest[0].text(), "HI");
    EXPECT_NEAR(latest[0].startTime, 1.0, 0.01);
    EXPECT_NEAR(latest[0].endTime, 2.0, 0.01);
    EXPECT_EQ(latest[1].text(), "AB");
    EXPECT_NEAR(latest[1].startTime, 3.0, 0.01);
    EXPECT_NEAR(latest[1].endTime, 15.0, 0.01);
}
