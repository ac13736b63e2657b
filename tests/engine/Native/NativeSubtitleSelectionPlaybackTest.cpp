// Native subtitles end to end, headless: a remux session of a film with Arabic and English
// subtitle tracks serves them as WebVTT renditions filled by the native readers; the native host
// plays the session through GStreamer; the selection picks each language among the player's
// subtitle streams: the player reports the choice, fetches that rendition, and its text output
// hands the host the cues of the chosen language at their times on the film's timeline. Over a
// longer film: turning subtitles off silences the player's text output, an older selection still
// waiting for its store is overtaken by a newer one, and a seek back of more than a minute
// re-anchors the readers at the new playhead so the cues after it are those of the new position.
#include "tests/engine/Native/NativeHostRig.h"

#include "engine/Network/HLSLocalServer.h"

#include "engine/Subtitles/NativeSubtitleSelection.h"
#include "engine/Subtitles/SubtitleSessionServices.h"
#include "engine/Support/NumberText.h"
#include "tests/engine/Video/Session/SessionRig.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace brisen;
using namespace std::chrono_literals;
using vezl::test::EngineLogCapture;
using vezl::test::waitUntil;

namespace {

struct PlaybackHosts final : NativeSubtitleReaderHost, NativeSubtitleSelectionHost {
    SystemPlayerHost* host = nullptr;
    std::vector<NativeSubtitleRow> rows{{2, std::nullopt, "ara", false}, {3, std::nullopt, "eng", false}};
    std::vector<NativeSubtitleTrack> tracks;

    // Readers
    SubtitleSourceState subtitleSource() const override { return {}; }
    // As the engine's clock: the source time follows where the player renders, also while a
    // seek is in flight.
    double sourceTime() const override { return host->renderedTime.value(); }
    std::vector<std::optional<int64_t>> nativeSubtitleRowStreams() const override
    {
        std::vector<std::optional<int64_t>> out;
        for (const auto& row : rows) out.push_back(row.sourceStreamIndex);
        return out;
    }
    bool nativeSessionRestarting() const override { return false; }
    void setNativeSubtitleRenditionAvailable(bool) override { }

    // Selection
    QPointer<plat::SystemPlayer> currentPlayer() const override { return &host->systemPlayer(); }
    std::vector<NativeSubtitleTrack> nativeSubtitleTracks() const override { return tracks; }
    std::vector<NativeSubtitleRow> nativeSubtitleTrackTable() const override { return rows; }
    std::optional<int64_t> activeSubtitleTrackIndex() const override { return std::nullopt; }
    double currentTime() const override { return host->currentTime.value(); }
    bool hasNativeSession() const override { return true; }
};

struct ArrivedCue {
    NativeSubtitleCue cue;
    double playerTime = 0; // where the player was when the cue arrived
};

bool isArabic(const std::string& text) { return text.rfind("سطر ", 0) == 0; }
bool isEnglish(const std::string& text) { return text.rfind("line ", 0) == 0; }

NativeSubtitleSelectionTimings quickSelection()
{
    NativeSubtitleSelectionTimings t;
    t.prefillPoll = 20ms;
    t.settle = 50ms;
    t.retryInterval = 300ms;
    t.reanchorDelay = 100ms;
    return t;
}

// The cue number k of "سطر k" or "line k".
int cueNumber(const std::string& text) { return std::stoi(text.substr(text.rfind(' ') + 1)); }

// Film time when the film's cues run on: cue k shows from 2k + 0.5 s to 2k + 1.5 s (one under way
// at a switch may be cut at its start), handed over while it is due, not when the subtitle
// segment was read.
void expectCueOnTheFilmsTimeline(const ArrivedCue& arrival)
{
    const auto& [cue, at] = arrival;
    SCOPED_TRACE(cue.text + " arrived at " + std::to_string(at));
    const int k = cueNumber(cue.text);
    EXPECT_NEAR(cue.end, 2 * k + 1.5, 0.01);
    EXPECT_GE(cue.start, 2 * k + 0.5 - 0.01);
    EXPECT_LT(cue.start, cue.end);
    EXPECT_GE(at, cue.start - 0.15);
    EXPECT_LE(at, cue.end + 0.05); // the player's clock is read a moment after the hand-over
}

// A session of the film serving one WebVTT rendition per store, filled by the readers (no tap),
// and the host's list of the player's subtitle streams to match.
std::shared_ptr<HLSRemuxSession> sessionServingRenditions(const std::string& film, const vezl::test::SessionRoot& root,
                                                         PlaybackHosts& hosts,
                                                         const NativeSubtitleReaders::Stores& stores)
{
    auto session = vezl::test::makeSession(film, root);
    session->subtitleServices = makeSessionSubtitleServices([] { return std::make_shared<NativeSubtitleCueStore>(); });
    session->enableNativeSubtitleTrackForSession = true;
    const auto infos = NativeSubtitleSelection::renditionInfos(hosts.rows);
    for (size_t i = 0; i < stores.size(); ++i) {
        session->nativeSubtitleCueStoresForSession.push_back(stores[i]);
        session->nativeSubtitleLanguagesForSession.push_back(hosts.rows[i].language);
        session->nativeSubtitleRenditionInfosForSession.push_back(infos[i]);
        session->nativeSubtitleSourceStreamIndicesForSession.push_back(std::nullopt);
        hosts.tracks.push_back({int64_t(i), hosts.rows[i].language, infos[i].name});
    }
    return session;
}

} // namespace

TEST(NativeSubtitleSelectionPlayback, ArabicAndEnglishRenditionsAreListedSelectedAndSwitched)
{
    EngineLogCapture log;
    vezl::test::SessionSettle settle;
    vezl::test::SessionRoot root;
    PlaybackHosts hosts;
    const std::string film = vezl::test::mediaFixture("arabic-english-subs-12s.mkv").string();

    // The readers fill both stores from the film before the session serves them.
    auto readers = NativeSubtitleReaders::make(hosts);
    const NativeSubtitleReaders::Stores stores{std::make_shared<NativeSubtitleCueStore>(),
                                               std::make_shared<NativeSubtitleCueStore>()};
    auto rig = vezl::test::NativeHostRig::gst();
    hosts.host = rig->host.get();
    readers->start(film, stores, true, 0.0);
    ASSERT_TRUE(waitUntil([&] { return stores[0]->isFinished() && stores[1]->isFinished(); }));

    auto session = sessionServingRenditions(film, root, hosts, stores);
    const std::string url = session->start();
    readers->setParams(NativeSubtitleReaders::Params{film, stores});

    // What each rendition serves: its own language, at the film's times.
    const auto port = session->server()->port();
    EXPECT_NE(vezl::test::httpGet(port, "/subs_1_1.vtt").body.find("00:00:04.5"), std::string::npos);
    EXPECT_NE(vezl::test::httpGet(port, "/subs_1_1.vtt").body.find(" --> 00:00:05.5"), std::string::npos);
    EXPECT_NE(vezl::test::httpGet(port, "/subs_1_1.vtt").body.find("\nline 2\n"), std::string::npos);
    EXPECT_NE(vezl::test::httpGet(port, "/subs_0_1.vtt").body.find("\nسطر 2\n"), std::string::npos);

    std::vector<ArrivedCue> arrived;
    auto sub = rig->host->subtitleCue.sink([&](const std::optional<NativeSubtitleCue>& cue) {
        if (cue) arrived.push_back({*cue, rig->host->systemPlayer().currentTime()});
    });
    auto selection = NativeSubtitleSelection::make(hosts, readers, quickSelection());
    rig->seekReady = HLSLocalServer::seekGate(session->server());
    rig->loadSession(url);
    ASSERT_TRUE(waitUntil([&] { return rig->host->isReady.value(); }, 20s));
    auto item = rig->host->playerItem();
    ASSERT_TRUE(waitUntil([&] { return item->subtitleOptions().size() == 2; }));
    rig->host->play();
    ASSERT_TRUE(waitUntil([&] { return rig->host->timeControlStatus.value() == plat::TimeControlStatus::playing; }));

    const auto selectedLanguage = [&]() -> std::string {
        for (const auto& o : item->subtitleOptions())
            if (o.selected) return o.languageCode;
        return "";
    };
    const auto fetchedSince = [&](size_t from, const std::string& prefix) {
        const auto gets = log.matching("[HLSLocalServer] GET /" + prefix);
        return gets.size() > from;
    };
    const auto arrivedSince = [&](size_t from, bool (*language)(const std::string&)) {
        return std::any_of(arrived.begin() + long(from), arrived.end(),
                           [&](const auto& a) { return language(a.cue.text); });
    };
    // From `from` on, every cue is of the language, on the film's timeline (cue k shows from
    // 2k + 0.5 s to 2k + 1.5 s; one under way at a switch may be cut at its start) and handed
    // over while it is due, not when the subtitle segment was read.
    const auto expectCuesFrom = [&](size_t from, bool (*language)(const std::string&)) {
        for (size_t i = from; i < arrived.size(); ++i) {
            EXPECT_TRUE(language(arrived[i].cue.text)) << arrived[i].cue.text;
            expectCueOnTheFilmsTimeline(arrived[i]);
        }
    };

    // English, the second rendition, chosen while playing: the player reports it, fetches it,
    // and its cues reach the host.
    const auto englishGets = log.matching("[HLSLocalServer] GET /subs_1_").size();
    selection->setSelected(1);
    ASSERT_TRUE(waitUntil([&] { return selection->lastSelectionTask().isFinished(); }));
    ASSERT_TRUE(waitUntil([&] { return selectedLanguage() == "eng"; }));
    EXPECT_TRUE(waitUntil([&] { return fetchedSince(englishGets, "subs_1_"); }));
    const auto selectLine = log.last("[BrisenEngine] native subtitle select: item=");
    EXPECT_NE(selectLine.find(" opt=English groupOpts=2 criteriaAuto=false itemIsCurrent=true"), std::string::npos)
        << selectLine;
    // The Arabic rendition shown before may still hand over the cue under way at the switch.
    ASSERT_TRUE(waitUntil([&] { return arrivedSince(0, isEnglish); }, 6s));
    const auto firstEnglish =
        size_t(std::find_if(arrived.begin(), arrived.end(), [](const auto& a) { return isEnglish(a.cue.text); }) -
               arrived.begin());
    expectCuesFrom(firstEnglish, isEnglish);

    // Arabic, the first rendition: fetched at once, reported once the player has switched, and
    // from its first cue on only its cues arrive (an English cue the text output already held
    // may still be handed over at its time).
    const auto arabicGets = log.matching("[HLSLocalServer] GET /subs_0_").size();
    const auto beforeArabic = arrived.size();
    selection->setSelected(0);
    ASSERT_TRUE(waitUntil([&] { return selection->lastSelectionTask().isFinished(); }));
    EXPECT_TRUE(waitUntil([&] { return fetchedSince(arabicGets, "subs_0_"); }));
    EXPECT_EQ(log.matching("[BrisenEngine] native subtitle select: item=").size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return selectedLanguage() == "ara"; }, 6s));
    ASSERT_TRUE(waitUntil([&] { return arrivedSince(beforeArabic, isArabic); }, 6s));
    const auto firstArabic = size_t(std::find_if(arrived.begin() + long(beforeArabic), arrived.end(),
                                                 [](const auto& a) { return isArabic(a.cue.text); }) -
                                    arrived.begin());
    expectCuesFrom(firstArabic, isArabic);
    sub.reset();
    rig.reset();
    session->stop();
}

// The 150 s film played from 80 s through a session whose renditions only the native readers
// fill, with no reader running before a selection: the selection starts them, windowed at the
// playhead. The rig mirrors the engine's trigger of the re-anchor check: a rendered-time jump of
// a minute or more.
class NativeSubtitleSelectionLongPlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        readers = NativeSubtitleReaders::make(hosts);
        rig = vezl::test::NativeHostRig::gst();
        hosts.host = rig->host.get();
        session = sessionServingRenditions(film, root, hosts, stores);
        const std::string url = session->start();
        readers->setParams(NativeSubtitleReaders::Params{film, stores});
        selection = NativeSubtitleSelection::make(hosts, readers, quickSelection());
        cues = rig->host->subtitleCue.sink([this](const std::optional<NativeSubtitleCue>& cue) {
            if (cue) arrived.push_back({*cue, rig->host->systemPlayer().currentTime()});
        });
        jumps = rig->host->renderedTime.sink([this](double t) {
            if (std::abs(t - mirrored) >= 60) selection->scheduleReanchor();
            mirrored = t;
        });
        rig->seekReady = HLSLocalServer::seekGate(session->server());
        rig->loadSession(url, 80.0);
        ASSERT_TRUE(waitUntil([&] { return rig->host->isReady.value(); }, 20s));
        item = rig->host->playerItem();
        ASSERT_TRUE(waitUntil([&] { return item->subtitleOptions().size() == 2; }));
        rig->host->play();
        ASSERT_TRUE(
            waitUntil([&] { return rig->host->timeControlStatus.value() == plat::TimeControlStatus::playing; }));
    }

    void TearDown() override
    {
        jumps.reset();
        cues.reset();
        rig.reset();
        if (session) session->stop();
    }

    std::string selectedLanguage() const
    {
        for (const auto& o : item->subtitleOptions())
            if (o.selected) return o.languageCode;
        return "";
    }
    size_t firstSince(size_t from, bool (*language)(const std::string&)) const
    {
        return size_t(std::find_if(arrived.begin() + long(from), arrived.end(),
                                   [&](const auto& a) { return language(a.cue.text); }) -
                      arrived.begin());
    }
    // Selects the rendition, waits for the player to report it and for its first cue; from that
    // cue on only its cues arrive, on the film's timeline (the rendition shown before may still
    // hand over the cue under way at the switch).
    void selectAndHear(int ordinal, const std::string& tag, bool (*language)(const std::string&))
    {
        SCOPED_TRACE(tag);
        const size_t before = arrived.size();
        selection->setSelected(ordinal);
        ASSERT_TRUE(waitUntil([&] { return selection->lastSelectionTask().isFinished(); }));
        ASSERT_TRUE(waitUntil([&] { return selectedLanguage() == tag; }, 6s));
        ASSERT_TRUE(waitUntil([&] { return firstSince(before, language) < arrived.size(); }, 6s));
        for (size_t i = firstSince(before, language); i < arrived.size(); ++i) {
            EXPECT_TRUE(language(arrived[i].cue.text)) << arrived[i].cue.text;
            expectCueOnTheFilmsTimeline(arrived[i]);
        }
    }

    EngineLogCapture log;
    vezl::test::SessionSettle settle;
    vezl::test::SessionRoot root;
    PlaybackHosts hosts;
    const std::string film = vezl::test::mediaFixture("arabic-english-subs-150s.mkv").string();
    std::shared_ptr<NativeSubtitleReaders> readers;
    const NativeSubtitleReaders::Stores stores{std::make_shared<NativeSubtitleCueStore>(),
                                               std::make_shared<NativeSubtitleCueStore>()};
    std::unique_ptr<vezl::test::NativeHostRig> rig;
    std::shared_ptr<HLSRemuxSession> session;
    std::shared_ptr<NativeSubtitleSelection> selection;
    std::shared_ptr<plat::PlayerItem> item;
    std::vector<ArrivedCue> arrived;
    double mirrored = 0;
    plat::Subscription cues;
    plat::Subscription jumps;
};

TEST_F(NativeSubtitleSelectionLongPlayback, SwitchedOffAndAnOlderSelectionOvertaken)
{
    // Arabic, then English, each from the start position on; the first selection started the
    // readers just before the playhead.
    selectAndHear(0, "ara", isArabic);
    EXPECT_GE(arrived.back().cue.start, 80 - 0.01);
    ASSERT_TRUE(readers->coverageStart());
    EXPECT_GE(*readers->coverageStart(), 78 - 0.5);
    selectAndHear(1, "eng", isEnglish);

    // An Arabic selection still waiting for its store is overtaken by turning subtitles off: it
    // never selects, and the player's text output stays silent while cues are due every 2 s.
    const auto selectLines = log.matching("[BrisenEngine] native subtitle select: item=").size();
    selection->setSelected(0);
    const auto overtaken = selection->lastSelectionTask();
    selection->setSelected(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return overtaken.isFinished() && selection->lastSelectionTask().isFinished(); }));
    ASSERT_TRUE(waitUntil([&] { return selectedLanguage().empty(); }, 6s));
    vezl::test::spinFor(300ms);
    const size_t atOff = arrived.size();
    vezl::test::spinFor(3s);
    EXPECT_EQ(arrived.size(), atOff) << arrived.back().cue.text;
    EXPECT_EQ(selectedLanguage(), "");
    EXPECT_EQ(log.matching("[BrisenEngine] native subtitle select: item=").size(), selectLines);
    EXPECT_FALSE(readers->coverageStart()) << "off cancels windowed readers";

    // Arabic again: shown again, read by new readers from the playhead.
    selectAndHear(0, "ara", isArabic);
    ASSERT_TRUE(readers->coverageStart());
    EXPECT_GT(*readers->coverageStart(), 80);
}

TEST_F(NativeSubtitleSelectionLongPlayback, ReanchoredAfterASeekBackOutOfWhatTheReadersCover)
{
    selectAndHear(0, "ara", isArabic);
    ASSERT_TRUE(readers->coverageStart());
    const double readFrom = *readers->coverageStart();
    EXPECT_GT(readFrom, 78 - 0.5);

    // A seek back of more than a minute, out of what the readers cover: the check restarts them
    // at the new playhead and replays the selection, and the cues that follow are the new
    // position's.
    auto seek = rig->seek(10.0, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !seek->results.empty(); }, 10s));
    EXPECT_TRUE(seek->results.front());
    const size_t afterSeek = arrived.size();
    const std::string reanchorLine = "[BrisenEngine] native subtitle readers re-anchoring: playhead ";
    ASSERT_TRUE(waitUntil([&] { return !log.last(reanchorLine).empty(); }, 5s));
    const auto reanchor = log.last(reanchorLine);
    EXPECT_NE(reanchor.find("outside coverage (start=" + numberText("%.2f", readFrom)), std::string::npos) << reanchor;
    EXPECT_NE(reanchor.find("); replaying selection ordinal=0"), std::string::npos) << reanchor;
    // The new readers start just before the playhead the check found, not where the old ones did.
    ASSERT_TRUE(waitUntil([&] { return readers->coverageStart() && *readers->coverageStart() < 40; }));
    EXPECT_GE(*readers->coverageStart(), 8 - 0.01);
    ASSERT_TRUE(waitUntil([&] { return arrived.size() > afterSeek; }, 20s));
    for (size_t i = afterSeek; i < arrived.size(); ++i) {
        EXPECT_TRUE(isArabic(arrived[i].cue.text)) << arrived[i].cue.text;
        EXPECT_LT(arrived[i].cue.start, 40) << arrived[i].cue.text;
        expectCueOnTheFilmsTimeline(arrived[i]);
    }
}
