// Native subtitles end to end, headless: a remux session of a film with Arabic and English
// subtitle tracks serves them as WebVTT renditions filled by the native readers; the native host
// plays the session through GStreamer; the selection picks each language among the player's
// subtitle streams: the player reports the choice, fetches that rendition, and its text output
// hands the host the cues of the chosen language at their times on the film's timeline.
#include "tests/engine/Native/NativeHostRig.h"

#include "engine/Subtitles/NativeSubtitleSelection.h"
#include "engine/Subtitles/SubtitleSessionServices.h"
#include "tests/engine/Video/Session/SessionRig.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace brisen;
using namespace std::chrono_literals;
using vezl::test::EngineLogCapture;
using vezl::test::waitUntil;

namespace {

struct PlaybackHosts final : NativeSubtitleReaderHost, NativeSubtitleSelectionHost {
    NativeAVPlayerHost* host = nullptr;
    std::vector<NativeSubtitleRow> rows{{2, std::nullopt, "ara", false}, {3, std::nullopt, "eng", false}};
    std::vector<NativeSubtitleTrack> tracks;

    // Readers
    SubtitleSourceState subtitleSource() const override { return {}; }
    double sourceTime() const override { return host->currentTime.value(); }
    std::vector<std::optional<int64_t>> nativeSubtitleRowStreams() const override
    {
        std::vector<std::optional<int64_t>> out;
        for (const auto& row : rows) out.push_back(row.sourceStreamIndex);
        return out;
    }
    bool nativeSessionRestarting() const override { return false; }
    void setNativeSubtitleRenditionAvailable(bool) override { }

    // Selection
    QPointer<plat::SystemPlayer> currentPlayer() const override { return &host->avPlayer(); }
    std::vector<NativeSubtitleTrack> nativeSubtitleTracks() const override { return tracks; }
    std::vector<NativeSubtitleRow> nativeSubtitleTrackTable() const override { return rows; }
    std::optional<int64_t> activeSubtitleTrackIndex() const override { return std::nullopt; }
    double currentTime() const override { return host->currentTime.value(); }
    bool hasNativeSession() const override { return true; }
};

struct ArrivedCue {
    NativeLegibleCue cue;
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
    return t;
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

    auto session = vezl::test::makeSession(film, root);
    session->subtitleServices = makeSessionSubtitleServices([] { return std::make_shared<NativeSubtitleCueStore>(); });
    session->enableNativeSubtitleTrackForSession = true;
    const auto infos = NativeSubtitleSelection::renditionInfos(hosts.rows);
    for (size_t i = 0; i < stores.size(); ++i) {
        session->nativeSubtitleCueStoresForSession.push_back(stores[i]);
        session->nativeSubtitleLanguagesForSession.push_back(hosts.rows[i].language);
        session->nativeSubtitleRenditionInfosForSession.push_back(infos[i]);
        session->nativeSubtitleSourceStreamIndicesForSession.push_back(std::nullopt); // no tap: the readers fill
        hosts.tracks.push_back({int64_t(i), hosts.rows[i].language, infos[i].name});
    }
    const std::string url = session->start();
    readers->setParams(NativeSubtitleReaders::Params{film, stores});

    // What each rendition serves: its own language, at the film's times.
    const auto port = session->server()->port();
    EXPECT_NE(vezl::test::httpGet(port, "/subs_1_1.vtt").body.find("00:00:04.5"), std::string::npos);
    EXPECT_NE(vezl::test::httpGet(port, "/subs_1_1.vtt").body.find(" --> 00:00:05.5"), std::string::npos);
    EXPECT_NE(vezl::test::httpGet(port, "/subs_1_1.vtt").body.find("\nline 2\n"), std::string::npos);
    EXPECT_NE(vezl::test::httpGet(port, "/subs_0_1.vtt").body.find("\nسطر 2\n"), std::string::npos);

    std::vector<ArrivedCue> arrived;
    auto sub = rig->host->legibleCue.sink([&](const std::optional<NativeLegibleCue>& cue) {
        if (cue) arrived.push_back({*cue, rig->host->avPlayer().currentTime()});
    });
    auto selection = NativeSubtitleSelection::make(hosts, readers, quickSelection());
    rig->loadSession(url);
    ASSERT_TRUE(waitUntil([&] { return rig->host->isReady.value(); }, 20s));
    auto item = rig->host->playerItem();
    ASSERT_TRUE(waitUntil([&] { return item->legibleOptions().size() == 2; }));
    rig->host->play();
    ASSERT_TRUE(waitUntil([&] { return rig->host->timeControlStatus.value() == plat::TimeControlStatus::playing; }));

    const auto selectedLanguage = [&]() -> std::string {
        for (const auto& o : item->legibleOptions())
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
            const auto& [cue, at] = arrived[i];
            SCOPED_TRACE(cue.text + " arrived at " + std::to_string(at));
            EXPECT_TRUE(language(cue.text));
            const int k = std::stoi(cue.text.substr(cue.text.rfind(' ') + 1));
            EXPECT_NEAR(cue.end, 2 * k + 1.5, 0.01);
            EXPECT_GE(cue.start, 2 * k + 0.5 - 0.01);
            EXPECT_LT(cue.start, cue.end);
            EXPECT_GE(at, cue.start - 0.15);
            EXPECT_LE(at, cue.end);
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
    // from then on only its cues arrive.
    const auto arabicGets = log.matching("[HLSLocalServer] GET /subs_0_").size();
    selection->setSelected(0);
    ASSERT_TRUE(waitUntil([&] { return selection->lastSelectionTask().isFinished(); }));
    EXPECT_TRUE(waitUntil([&] { return fetchedSince(arabicGets, "subs_0_"); }));
    EXPECT_EQ(log.matching("[BrisenEngine] native subtitle select: item=").size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return selectedLanguage() == "ara"; }, 6s));
    const auto afterArabic = arrived.size();
    ASSERT_TRUE(waitUntil([&] { return arrivedSince(afterArabic, isArabic); }, 6s));
    expectCuesFrom(afterArabic, isArabic);
    sub.reset();
    rig.reset();
    session->stop();
}
