/*
 * Tests SubtitleChannels against a FakeHost whose answers each test sets directly and whose
 * counters record the calls the channels make back. Real media fixtures, a loopback HTTP server
 * and a custom file reader supply the bytes. A test points the host at a fixture, builds the
 * channels with optional reader timings, and selects embedded tracks, sidecars, captions or
 * tap-fed streams. It then spins the event loop with waitUntil until the cue lists, the loading
 * flags or the captured engine log reach the expected state. Log lines stand in for reader start,
 * park and exit, which have no other observable.
 */
#include "engine/IO/FileIOReader.h"
#include "engine/Subtitles/SubtitleChannels.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <fstream>
#include <sstream>

using namespace brisen;
using namespace std::chrono_literals;
using vezl::test::waitUntil;

namespace {

// The facade as the channels see it, with every answer set by the test.
class FakeHost : public SubtitleHost {
public:
    // Read live through subtitleSource(), so a test may change the URL, custom-source flag or
    // options after make() and the channels see it on their next call.
    SubtitleSourceState source;
    // Answers both sourceTime() and currentTime(), so moving it moves both clocks together.
    double playhead = 0;
    double sourceDuration = 0;
    std::vector<TrackInfo> tracks;
    bool nativeSession = false;
    // Stream indexes that nativeTapRoutes() accepts; nativeTapHasRoutes() is true whenever the set
    // is non-empty, which is what decides whether clearSubtitle() clears the native stores.
    std::set<int32_t> tapRoutes;
    // Keyed by stream index; an index with no entry yields an empty list rather than a failure.
    std::map<int32_t, std::vector<SubtitleCue>> storeCues;
    // Keyed by external track id; a missing id gives nullopt, so "no finished store" stays
    // distinct from a finished store with no cues.
    std::map<int64_t, std::vector<SubtitleCue>> finishedStores;
    std::vector<SubtitleCue> captionCues;
    int nativeReaderCancels = 0;
    int storeClears = 0;
    // Stays nullopt until the channels call the setter, so a test can tell "never called" from
    // "called with false".
    std::optional<bool> renditionAvailable;

    SubtitleSourceState subtitleSource() const override { return source; }
    double sourceTime() const override { return playhead; }
    double currentTime() const override { return playhead; }
    double duration() const override { return sourceDuration; }
    std::vector<TrackInfo> subtitleTracks() const override { return tracks; }
    // Stores what it is given, so registering or removing external tracks shows up in the size of
    // tracks.
    void setSubtitleTracks(std::vector<TrackInfo> t) override { tracks = std::move(t); }
    bool hasNativeSession() const override { return nativeSession; }
    bool nativeTapRoutes(int32_t index) const override { return tapRoutes.count(index) > 0; }
    bool nativeTapHasRoutes() const override { return !tapRoutes.empty(); }
    std::vector<SubtitleCue> nativeStoreCues(int32_t index) const override
    {
        const auto found = storeCues.find(index);
        return found == storeCues.end() ? std::vector<SubtitleCue>{} : found->second;
    }
    std::optional<std::vector<SubtitleCue>> finishedExternalStoreCues(int64_t id) const override
    {
        const auto found = finishedStores.find(id);
        if (found == finishedStores.end()) return std::nullopt;
        return found->second;
    }
    std::vector<SubtitleCue> closedCaptionCues() const override { return captionCues; }
    void cancelNativeSubtitleReaders() override { ++nativeReaderCancels; }
    void clearUntappedNativeStores() override { ++storeClears; }
    void setNativeSubtitleRenditionAvailable(bool available) override { renditionAvailable = available; }
};

// Bitmap bodies become "<image>", so text and image cues compare as one string list.
std::vector<std::string> textsOf(const std::vector<SubtitleCue>& cues)
{
    std::vector<std::string> out;
    for (const auto& c : cues) out.push_back(c.text().value_or("<image>"));
    return out;
}

TrackInfo track(int id, const char* codec, std::optional<std::string> language = std::nullopt)
{
    TrackInfo t;
    t.id = id;
    t.codec = codec;
    t.language = std::move(language);
    return t;
}

// The three cues that the SRT fixture, embedded stream 4 of the MKV and the served copy all yield:
// one single line, one with an inner newline, one right-to-left.
const std::vector<std::string> kSrtTexts = {"Hello, fixture.", "Second cue\non two lines", "مرحبا بالعالم"};

class SubtitleChannelsTest : public ::testing::Test {
protected:
    // Clears tracks so that each test lists only the track metadata it needs; it can run before or
    // after make().
    void load(const std::string& fixture)
    {
        host.source.loadedURL = vezl::test::mediaFixture(fixture).string();
        host.tracks.clear();
    }
    // Replaces any previous channels; all settings stay at their defaults except the reader
    // timings.
    std::shared_ptr<SubtitleChannels> make(EmbeddedSubtitleReaderTimings timings = {})
    {
        SubtitleChannels::Settings settings;
        settings.readerTimings = timings;
        channels = SubtitleChannels::make(host, settings);
        return channels;
    }
    // Waits for at least count cues, not exactly count; callers ASSERT on the result so the test
    // stops if the count is never reached.
    bool waitForCues(std::size_t count, SubtitleChannel channel = SubtitleChannel::primary)
    {
        auto& cues = channel == SubtitleChannel::primary ? channels->subtitleCues : channels->secondarySubtitleCues;
        return waitUntil([&] { return cues.value().size() >= count; });
    }

    // Members are destroyed in reverse order, so channels goes before the host and the log it
    // refers to.
    vezl::test::EngineLogCapture log;
    FakeHost host;
    std::shared_ptr<SubtitleChannels> channels;
};

} // namespace

// An embedded track of a real file: the channel loads, then the cues arrive in order with their
// times; a seek back or forward reads them again from there.
TEST_F(SubtitleChannelsTest, EmbeddedTrackCuesArriveInOrderAndAfterSeeks)
{
    load("multi-audio-subs.mkv");
    make();
    std::vector<bool> loading;
    // The expected sequence begins with the value held before selection: false, then true while
    // reading, then false.
    auto sub = channels->isLoadingSubtitles.sink([&](bool v) { loading.push_back(v); });
    channels->selectSubtitleTrack(4);
    EXPECT_TRUE(channels->isSubtitleActive.value());
    EXPECT_EQ(channels->activeSubtitleTrackIndex.value(), 4);
    EXPECT_TRUE(channels->hostExplicitSubtitleAction());
    ASSERT_TRUE(waitForCues(3));
    EXPECT_EQ(textsOf(channels->subtitleCues.value()), kSrtTexts);
    // The first cue starts near 0.52 s in the fixture; 0.03 s of slack absorbs timestamp rounding.
    EXPECT_NEAR(channels->subtitleCues.value()[0].startTime, 0.52, 0.03);
    EXPECT_EQ(loading, (std::vector<bool>{false, true, false}));
    ASSERT_TRUE(waitUntil([&] { return !log.matching("[BrisenEngine] embedded subtitle reader exited").empty(); }));
    // cancelled=false marks a reader that ran to the end of the stream rather than being stopped.
    EXPECT_NE(log.last("[BrisenEngine] embedded subtitle reader exited").find("cancelled=false"), std::string::npos);

    // One seek forward and one back; the playhead is set before each seek so the reader starts
    // where playback is.
    for (const double target : {2.5, 0.0}) {
        SCOPED_TRACE(target);
        host.playhead = target;
        channels->seek(target);
        EXPECT_TRUE(channels->subtitleCues.value().empty()) << "the seek empties the list first";
        ASSERT_TRUE(waitForCues(3));
        EXPECT_EQ(textsOf(channels->subtitleCues.value()), kSrtTexts);
    }
}

TEST_F(SubtitleChannelsTest, ASSTrackKeepsMarkupOnThePrimaryChannelOnly)
{
    load("multi-audio-subs.mkv");
    // Markup is kept only when this option is on, and then only for the primary channel.
    host.source.options.preserveASSMarkup = true;
    make();
    channels->selectSubtitleTrack(5);
    channels->selectSecondarySubtitleTrack(5);
    ASSERT_TRUE(waitForCues(2));
    ASSERT_TRUE(waitForCues(2, SubtitleChannel::secondary));
    EXPECT_NE(channels->subtitleCues.value()[0].text()->find("{\\b1}Styled{\\b0}"), std::string::npos);
    EXPECT_EQ(textsOf(channels->secondarySubtitleCues.value()),
              (std::vector<std::string>{"Styled first event", "Second event\nwith a break"}));
}

// A reader far ahead of the playhead parks (logging it once), and resumes when the playhead
// comes near; a re-selection meanwhile takes its open side demuxer over.
TEST_F(SubtitleChannelsTest, ReaderParksAheadOfThePlayheadAndHandsItsDemuxerOver)
{
    load("multi-audio-subs.mkv");
    EmbeddedSubtitleReaderTimings timings;
    // With a 0.3 s lead and the playhead at 0, the first cue near 0.52 s is too far ahead, so the
    // reader parks at once.
    timings.leadSeconds = 0.3;
    timings.preRollSeconds = 0;
    timings.parkedRecheck = 20ms;
    make(timings);
    channels->selectSubtitleTrack(4);
    ASSERT_TRUE(waitUntil([&] { return !log.matching("[BrisenEngine] embedded subtitle reader parked: ").empty(); }));
    // A parked reader is not counted as loading.
    EXPECT_FALSE(channels->isLoadingSubtitles.value());
    const auto demuxer = channels->sideDemuxer(SubtitleChannel::primary);
    ASSERT_TRUE(demuxer);
    EXPECT_EQ(channels->sideDemuxerKey(SubtitleChannel::primary), *host.source.loadedURL + "#-1");

    // Selecting the same track again starts a second reader, and that reader takes over the parked
    // one's open demuxer.
    channels->selectSubtitleTrack(4);
    ASSERT_TRUE(waitUntil([&] { return log.matching("[BrisenEngine] embedded subtitle reader started").size() == 2; }));
    EXPECT_EQ(channels->sideDemuxer(SubtitleChannel::primary), demuxer) << "the open demuxer was reused";
    ASSERT_TRUE(
        waitUntil([&] { return log.matching("[BrisenEngine] embedded subtitle reader parked: ").size() == 2; }));
    // At a 20 ms recheck this spin allows about five rechecks; the parked line still appears only
    // once for this run.
    vezl::test::spinFor(100ms);
    EXPECT_EQ(log.matching("[BrisenEngine] embedded subtitle reader parked: ").size(), 2u) << "once per run";
    EXPECT_LE(channels->subtitleCues.value().size(), 1u);

    // A playhead past every cue releases the parked reader, which then reads to the end.
    host.playhead = 10;
    ASSERT_TRUE(waitForCues(3));
    EXPECT_EQ(textsOf(channels->subtitleCues.value()), kSrtTexts);
    ASSERT_TRUE(waitUntil([&] { return !channels->sideDemuxer(SubtitleChannel::primary); }))
        << "a reader that ends by itself releases its demuxer";
}

TEST_F(SubtitleChannelsTest, BitmapTracksShowOnThePrimaryChannelAndAreRefusedOnTheSecondary)
{
    load("pgs.mkv");
    // Puts the playhead inside the fixture's bitmap cue so that it counts as current.
    host.playhead = 0.6;
    make();
    channels->selectSubtitleTrack(1);
    ASSERT_TRUE(waitForCues(1));
    const auto cues = channels->subtitleCues.value();
    EXPECT_EQ(std::get<SubtitleImage>(cues[0].body).image.size(), QSize(8, 4));

    channels->selectSecondarySubtitleTrack(1);
    // The secondary channel turns on at once and only drops once the bitmap codec is found.
    EXPECT_TRUE(channels->isSecondarySubtitleActive.value());
    ASSERT_TRUE(waitUntil([&] { return !channels->isSecondarySubtitleActive.value(); }));
    EXPECT_FALSE(channels->isLoadingSecondarySubtitles.value());
    EXPECT_EQ(log.matching("[BrisenEngine] secondary subtitle rejected: bitmap codec=").size(), 1u);
    EXPECT_TRUE(channels->isSubtitleActive.value()) << "the primary channel is untouched";
}

TEST_F(SubtitleChannelsTest, FailuresTurnLoadingOffAndKeepTheChannelOn)
{
    make();
    // Set after make() to show that the URL is read at selection time; the open fails, yet the
    // channel stays on.
    host.source.loadedURL = "/nonexistent/movie.mkv";
    channels->selectSubtitleTrack(2);
    ASSERT_TRUE(waitUntil([&] { return !channels->isLoadingSubtitles.value(); }));
    EXPECT_TRUE(channels->isSubtitleActive.value());
    EXPECT_EQ(log.matching("[BrisenEngine] embedded subtitle open failed: ").size(), 1u);

    load("multi-audio-subs.mkv");
    // Stream 42 does not exist in the fixture, so the failure comes from opening the decoder, not
    // the file.
    channels->selectSubtitleTrack(42);
    ASSERT_TRUE(waitUntil([&] { return !channels->isLoadingSubtitles.value(); }));
    EXPECT_TRUE(log.has("[BrisenEngine] embedded subtitle decoder open failed for stream=42"));
}

TEST_F(SubtitleChannelsTest, SelectionsThatChangeNothing)
{
    make();
    // No URL is loaded yet, so the selection is ignored.
    channels->selectSubtitleTrack(4);
    EXPECT_FALSE(channels->isSubtitleActive.value()) << "nothing loaded";
    load("multi-audio-subs.mkv");
    // An id in the external range that was never registered.
    channels->selectSubtitleTrack(100005);
    EXPECT_FALSE(channels->isSubtitleActive.value()) << "an unregistered external id";
    // A custom source with no customReader set cannot give the channels a reader of their own.
    host.source.isCustomSource = true;
    channels->selectSubtitleTrack(4);
    channels->selectSecondarySubtitleTrack(4);
    EXPECT_FALSE(channels->isSubtitleActive.value()) << "a custom source without an independent reader";
    EXPECT_FALSE(channels->isSecondarySubtitleActive.value());
    EXPECT_FALSE(channels->hasEmbeddedReader(SubtitleChannel::primary));
    channels->cancelEmbeddedSubtitleReader(SubtitleChannel::secondary);
    EXPECT_TRUE(channels->hostExplicitSubtitleAction()) << "the public selectors still count as a choice";
}

// Captions and the native tap take the channel from a sidecar: the sidecar must not come back
// on a reload, its header must go, and tap cues must not leak into the captions.
TEST_F(SubtitleChannelsTest, CaptionAndTapPathsReplaceSidecarAndTapState)
{
    load("multi-audio-subs.mkv");
    // An eia_608 track is served from the host's closed-caption cues, not decoded.
    host.tracks = {track(7, "eia_608")};
    host.captionCues = {SubtitleCue{1, 1, 2, std::string("caption")}};
    host.nativeSession = true;
    // Stream 4 is tap-fed; its stored cues are out of order on purpose to show that the backfill
    // sorts them by start.
    host.tapRoutes = {4};
    host.storeCues[4] = {SubtitleCue{2, 5, 6, std::string("late")}, SubtitleCue{1, 1, 2, std::string("early")}};
    host.source.options.preserveASSMarkup = true;
    make();

    // Both a tap-fed stream (4) and a caption track (7) must drop a loaded sidecar; the loop ends
    // with 7 selected.
    for (const int index : {4, 7}) {
        SCOPED_TRACE(index);
        channels->selectSidecarSubtitle(vezl::test::mediaFixture("subtitles.ass").string());
        ASSERT_TRUE(waitUntil([&] { return channels->sidecarASSHeader.value().has_value(); }));
        channels->selectSubtitleTrack(index);
        EXPECT_FALSE(channels->sidecarASSHeader.value());
        EXPECT_FALSE(channels->currentSelections().sidecarURL);
        EXPECT_FALSE(channels->isLoadingSubtitles.value());
        EXPECT_FALSE(channels->isSidecarDecoding(SubtitleChannel::primary));
    }
    EXPECT_EQ(textsOf(channels->subtitleCues.value()), (std::vector<std::string>{"caption"}));
    EXPECT_FALSE(channels->subtitleTapOverlayStreamIndex()) << "captions are not tap-fed";

    channels->selectSubtitleTrack(4);
    EXPECT_EQ(textsOf(channels->subtitleCues.value()), (std::vector<std::string>{"early", "late"}));
    EXPECT_TRUE(log.has("[BrisenEngine] overlay fed by pump tap for stream=4 (backfilled 2 cues)"));
    // Only the event for the selected stream 4 counts; "tapped" starts at 3, so it lands between
    // "early" (1) and "late" (5).
    channels->forwardTapEvent(4, {{SubtitleCue{3, 3, 4, std::string("tapped")}}, false, {}});
    channels->forwardTapEvent(9, {{SubtitleCue{4, 3, 4, std::string("other stream")}}, false, {}});
    ASSERT_TRUE(waitUntil([&] { return channels->subtitleCues.value().size() == 3; }));
    // Gives the stream-9 event time to arrive, which would make four cues.
    vezl::test::spinFor(50ms);
    EXPECT_EQ(textsOf(channels->subtitleCues.value()), (std::vector<std::string>{"early", "tapped", "late"}));

    channels->selectSubtitleTrack(7);
    // Captions are now selected, so a tap event for stream 4 must not reach the list.
    channels->forwardTapEvent(4, {{SubtitleCue{5, 3, 4, std::string("leak")}}, false, {}});
    vezl::test::spinFor(50ms);
    EXPECT_EQ(textsOf(channels->subtitleCues.value()), (std::vector<std::string>{"caption"}));

    // While tap routes exist, clearSubtitle leaves the native stores alone and does not report
    // rendition availability.
    channels->clearSubtitle();
    EXPECT_EQ(host.storeClears, 0) << "a tapping session keeps its stores";
    EXPECT_FALSE(host.renditionAvailable);
    host.tapRoutes.clear();
    channels->clearSubtitle();
    EXPECT_EQ(host.storeClears, 1);
    EXPECT_EQ(host.renditionAvailable, false);
}

TEST_F(SubtitleChannelsTest, SidecarsOnBothChannelsFromDiskAndLoopback)
{
    load("h264-aac.mkv");
    host.source.options.preserveASSMarkup = true;
    // Serves the SRT fixture's bytes over loopback so the sidecar path runs over HTTP.
    vezl::test::TestHttpServer server;
    server.serve("/subs.srt",
                 vezl::test::HttpAnswer::bytes(vezl::test::fileContents(vezl::test::mediaFixture("subtitles.srt"))));
    make();
    channels->selectSidecarSubtitle(server.url("/subs.srt"));
    // Loading turns on at once; a sidecar has no embedded track index.
    EXPECT_TRUE(channels->isLoadingSubtitles.value());
    EXPECT_FALSE(channels->activeSubtitleTrackIndex.value());
    ASSERT_TRUE(waitForCues(3));
    EXPECT_EQ(textsOf(channels->subtitleCues.value()), kSrtTexts);
    EXPECT_FALSE(channels->isLoadingSubtitles.value());

    channels->selectSecondarySidecarSubtitle(vezl::test::mediaFixture("subtitles.ass").string());
    ASSERT_TRUE(waitForCues(2, SubtitleChannel::secondary));
    EXPECT_EQ(textsOf(channels->secondarySubtitleCues.value()),
              (std::vector<std::string>{"Styled first event", "Second event\nwith a break"}))
        << "the secondary channel is plain text even with markup on";
    const auto selections = channels->currentSelections();
    EXPECT_EQ(selections.sidecarURL, server.url("/subs.srt"));
    EXPECT_EQ(selections.secondarySidecarURL, vezl::test::mediaFixture("subtitles.ass").string());

    // A video file as a sidecar fails to decode: the list stays empty, the channel stays on and
    // one failure is logged.
    channels->selectSidecarSubtitle(vezl::test::mediaFixture("h264-aac.mp4").string());
    ASSERT_TRUE(waitUntil([&] { return !channels->isLoadingSubtitles.value(); }));
    EXPECT_TRUE(channels->subtitleCues.value().empty());
    EXPECT_TRUE(channels->isSubtitleActive.value());
    EXPECT_EQ(log.matching("[BrisenEngine] sidecar decode failed: ").size(), 1u);
}

TEST_F(SubtitleChannelsTest, AClearedChannelIgnoresALateSidecarResult)
{
    load("h264-aac.mkv");
    vezl::test::TestHttpServer server;
    auto gate = std::make_shared<vezl::test::HttpGate>();
    // The gate holds the response before its headers until the test opens it, so the result
    // arrives after the clear.
    server.serve("/subs.srt",
                 vezl::test::HttpAnswer::bytes(vezl::test::fileContents(vezl::test::mediaFixture("subtitles.srt")))
                     .stallBeforeHead(gate));
    make();
    channels->selectSidecarSubtitle(server.url("/subs.srt"));
    channels->clearSubtitle();
    gate->open();
    // Leaves time for the late result to land; the cleared channel must not take it.
    vezl::test::spinFor(300ms);
    EXPECT_FALSE(channels->isSubtitleActive.value());
    EXPECT_TRUE(channels->subtitleCues.value().empty());
}

TEST_F(SubtitleChannelsTest, ExternalTracksRegisterChooseAndLeave)
{
    load("h264-aac.mkv");
    host.tracks = {track(2, "subrip", "ara")};
    host.source.options.preferredSubtitleLanguages = {"fr"};
    make();
    // External ids start at 100000 and count up; names are numbered in registration order.
    const auto a = channels->registerExternalSubtitleTrack(ExternalSubtitleTrack("http://h/a.srt"));
    const auto b = channels->registerExternalSubtitleTrack(ExternalSubtitleTrack("http://h/b.vtt"));
    EXPECT_EQ(a.id, 100000);
    EXPECT_EQ(a.name, "External 1");
    EXPECT_EQ(b.id, 100001);
    EXPECT_EQ(b.name, "External 2");
    EXPECT_EQ(host.tracks.size(), 3u);

    channels->removeExternalSubtitleTrack(100000);
    // Id 2 is an embedded track, so only the removal of 100000 shrinks the list from 3 to 2.
    channels->removeExternalSubtitleTrack(2);
    EXPECT_EQ(host.tracks.size(), 2u) << "an embedded id is not removed";
    const auto srt = vezl::test::mediaFixture("subtitles.srt").string();
    // Unlike register, add also applies the preferred languages, and "fr" matches.
    const auto c = channels->addExternalSubtitleTrack(ExternalSubtitleTrack(srt, std::nullopt, "fr"));
    EXPECT_EQ(c.id, 100002) << "ids are never reused within a load";
    EXPECT_EQ(channels->activeSubtitleTrackIndex.value(), 100002) << "the preferred language picks it";
    ASSERT_TRUE(waitForCues(3));
    // A choice made by the language preference does not count as the host's own action.
    EXPECT_FALSE(channels->hostExplicitSubtitleAction());

    channels->selectSecondarySubtitleTrack(100002);
    ASSERT_TRUE(waitForCues(3, SubtitleChannel::secondary));
    EXPECT_EQ(channels->activeSecondaryExternalSubtitleTrackID(), 100002);
    // Removing the active external track turns off both channels that show it.
    channels->removeExternalSubtitleTrack(100002);
    EXPECT_FALSE(channels->isSubtitleActive.value());
    EXPECT_FALSE(channels->isSecondarySubtitleActive.value());

    // A finished native store of the track is shown at once, without a decode.
    const auto d = channels->registerExternalSubtitleTrack(ExternalSubtitleTrack(srt));
    host.finishedStores[d.id] = {SubtitleCue{0, 1, 2, std::string("stored")}};
    // The finished store is shown without a decode, so the cues are there on return and loading
    // never turns on.
    channels->selectSubtitleTrack(d.id);
    EXPECT_EQ(textsOf(channels->subtitleCues.value()), (std::vector<std::string>{"stored"}));
    EXPECT_FALSE(channels->isLoadingSubtitles.value());
    EXPECT_EQ(channels->loadedSidecarURL(), srt);
}

TEST_F(SubtitleChannelsTest, PreferredSelectionStartsWithinTheSourceAndYieldsToTheHost)
{
    load("multi-audio-subs.mkv");
    host.tracks = {track(4, "subrip", "eng")};
    host.source.options.preferredSubtitleLanguages = {"en"};
    host.playhead = 1.5;
    make();
    // The reader starts at the second argument, 3600 s, not at the playhead (1.5 s), as the
    // startAt log shows.
    channels->applyPreferredSubtitleSelection(4000, 3600);
    EXPECT_EQ(channels->activeSubtitleTrackIndex.value(), 4);
    ASSERT_TRUE(waitUntil([&] { return !log.matching("[BrisenEngine] embedded subtitle reader started").empty(); }));
    EXPECT_NE(log.last("[BrisenEngine] embedded subtitle reader started").find("startAt=3600.00s"), std::string::npos);
    EXPECT_TRUE(log.has("[BrisenEngine] preferred-subtitle auto-select stream=4 langs=[\"en\"]"));

    channels->clearSubtitle();
    // After the host's clear, a preferred selection is refused until resetForLoad().
    channels->applyPreferredSubtitleSelection(0, std::nullopt);
    EXPECT_FALSE(channels->isSubtitleActive.value()) << "the host's clear stands until the next load";
    channels->resetForLoad();
    // With no start given, the reader starts at the playhead, 1.50 s.
    channels->applyPreferredSubtitleSelection(std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return log.matching("[BrisenEngine] embedded subtitle reader started").size() == 2; }));
    EXPECT_NE(log.last("[BrisenEngine] embedded subtitle reader started").find("startAt=1.50s"), std::string::npos);
}

TEST_F(SubtitleChannelsTest, ReloadRestoresOnlyWhatIsStillShown)
{
    load("multi-audio-subs.mkv");
    make();
    channels->selectSidecarSubtitle(vezl::test::mediaFixture("subtitles.srt").string());
    // Choosing an embedded track after a sidecar drops the sidecar from the saved selections.
    channels->selectSubtitleTrack(4);
    auto selections = channels->currentSelections();
    EXPECT_FALSE(selections.sidecarURL);
    EXPECT_EQ(selections.embeddedStreamIndex, 4);
    // Stops the channels so that restoreSelections must bring the track back on its own.
    channels->stopInternal();
    EXPECT_FALSE(channels->isSubtitleActive.value());
    channels->restoreSelections(selections);
    EXPECT_EQ(channels->activeSubtitleTrackIndex.value(), 4);
    ASSERT_TRUE(waitForCues(3));
    EXPECT_EQ(textsOf(channels->subtitleCues.value()), kSrtTexts);
}

// A playhead that moves like playback: with a short lead the reader stays just ahead of it, so
// every cue reaches the list before its start is played, and the reader, parked on one cue,
// reads the next only once the playhead has come within the lead of the one it holds.
TEST_F(SubtitleChannelsTest, CuesFollowAMovingPlayhead)
{
    load("multi-audio-subs.mkv");
    EmbeddedSubtitleReaderTimings timings;
    timings.leadSeconds = 0.4;
    timings.preRollSeconds = 0;
    timings.parkedRecheck = 10ms;
    make(timings);
    // Records a pair only when the list grows, so each pair is the newest cue's start and the
    // playhead at that moment.
    std::vector<std::pair<double, double>> arrivals; // (cue start, playhead when it arrived)
    auto sub = channels->subtitleCues.sink([&](const std::vector<SubtitleCue>& cues) {
        if (cues.size() > arrivals.size()) arrivals.emplace_back(cues.back().startTime, host.playhead);
    });
    channels->selectSubtitleTrack(4);
    // Playback starts once the track is open and its reader parked, at twice real time.
    ASSERT_TRUE(waitUntil([&] { return !log.matching("[BrisenEngine] embedded subtitle reader parked").empty(); }));
    QTimer clock;
    // 0.02 s every 10 ms moves the playhead at twice real time.
    QObject::connect(&clock, &QTimer::timeout, [&] { host.playhead += 0.02; });
    clock.start(10);
    ASSERT_TRUE(waitForCues(3));
    clock.stop();
    ASSERT_EQ(arrivals.size(), 3u);
    for (std::size_t k = 0; k < arrivals.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_LE(arrivals[k].second, arrivals[k].first) << "before its time";
        if (k > 0) {
            EXPECT_GT(arrivals[k].first, arrivals[k - 1].first) << "in order";
            // With a 0.4 s lead and a first cue near 0.52 s, the second cue cannot arrive before
            // the playhead reaches about 0.12 s.
            EXPECT_GE(arrivals[k].second, arrivals[k - 1].first - timings.leadSeconds) << "held back while parked";
        }
    }
}

TEST_F(SubtitleChannelsTest, EmbeddedTrackOverLoopbackHTTP)
{
    vezl::test::TestHttpServer server;
    server.serve("/movie.mkv", vezl::test::HttpAnswer::fromFile(vezl::test::mediaFixture("multi-audio-subs.mkv")));
    host.source.loadedURL = server.url("/movie.mkv");
    // A header set on the load that each request of the side demuxer is checked for.
    host.source.options.httpHeaders = {{"X-Session", "7"}};
    make();
    channels->selectSubtitleTrack(4);
    ASSERT_TRUE(waitForCues(3));
    EXPECT_EQ(textsOf(channels->subtitleCues.value()), kSrtTexts);
    bool sawHeader = false;
    // Passes if any request carried the header with value 7.
    for (const auto& r : server.requests()) sawHeader |= r.header("X-Session") == std::optional<std::string>("7");
    EXPECT_TRUE(sawHeader) << "the load's headers reach the side demuxer";
}

// A custom byte source: every reader reads its own independent reader and closes it.
TEST_F(SubtitleChannelsTest, CustomSourceReadersUseIndependentReaders)
{
    const auto path = vezl::test::mediaFixture("multi-audio-subs.mkv").string();
    host.source.loadedURL = "custom://movie";
    host.source.isCustomSource = true;
    // A file reader over the fixture stands as the custom byte source; the channels open their own
    // readers from it.
    host.source.customReader = FileIOReader::open(path);
    ASSERT_TRUE(host.source.customReader);
    make();
    channels->selectSubtitleTrack(4);
    ASSERT_TRUE(waitForCues(3));
    EXPECT_EQ(textsOf(channels->subtitleCues.value()), kSrtTexts);
    EXPECT_FALSE(channels->sideDemuxerKey(SubtitleChannel::primary)) << "never reused";
    channels->seek(1.0);
    ASSERT_TRUE(waitForCues(3));
    // The seek starts a fresh reader rather than reusing the first.
    EXPECT_EQ(log.matching("[BrisenEngine] embedded subtitle reader started").size(), 2u);
}
