/*
 * Tests the adapter that turns the own engine's published values into the player model's
 * snapshots, progress, errors and ends. The tests drive it through a FakeOwnEngine: they assign
 * the fake's values directly and read back the calls it recorded. Each test builds a Rig that owns
 * a fake scheduler, a StallWatch fed every snapshot, and the adapter, and records everything the
 * adapter reports. Time moves only through Rig::advance, which steps the fake scheduler and lets
 * Qt's queue run, so watchdogs and throttles fire at exact, repeatable moments. A load's outcome
 * is chosen by calling succeed, fail or supersede on the fake.
 */
#include "app/Player/BrisenPlayerEngine.h"
#include "app/Player/PlayerMessages.h"
#include "app/Player/StallWatch.h"
#include "tests/app/Player/FakeOwnEngine.h"
#include "tests/support/EventLoop.h"

#include "platform/Dispatch/FakeScheduler.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;
using Phase = brisen::PlaybackPhase;

namespace {

// The session's stall watch over the adapter's reports, as the player model wires it: what it
// gives up with joins the adapter's own errors.
QString givenUpText(StallWatch::Verdict verdict)
{
    // Each verdict that gives up becomes the same user text the player model shows, so tests can
    // compare errors against PlayerMessages; silent falls through to a marker no test expects, so
    // a give-up carrying it would surface as an unexpected error.
    switch (verdict) {
    case StallWatch::Verdict::startupFailed: return PlayerMessages::startupFailed();
    case StallWatch::Verdict::streamCut: return PlayerMessages::streamCut();
    case StallWatch::Verdict::recoveryExhausted: return PlayerMessages::stallOutlastedRecovery();
    case StallWatch::Verdict::silent: break;
    }
    return QStringLiteral("silent");
}

// Members initialise in declaration order, so scheduler must stay above watch, which is built with
// it.
struct Rig {
    plat::FakeScheduler scheduler;
    StallWatch watch{scheduler, {}};
    // Not owned: the adapter owns the fake once constructed, so this pointer is valid only while
    // adapter lives.
    FakeOwnEngine* engine = nullptr;
    std::shared_ptr<BrisenPlayerEngine> adapter;
    std::vector<PlaybackSnapshot> snapshots;
    std::vector<std::pair<double, double>> progress;
    QStringList errors;
    int ends = 0;

    Rig()
    {
        auto fake = std::make_unique<FakeOwnEngine>();
        // The raw pointer is taken before the unique_ptr is moved into the adapter, after which
        // fake is empty.
        engine = fake.get();
        adapter =
            std::make_shared<BrisenPlayerEngine>(std::move(fake), BrisenPlayerEngine::Environment{&scheduler, {}});
        adapter->onSnapshot = [this](const PlaybackSnapshot& s) {
            snapshots.push_back(s);
            // Feeding every snapshot to the watch as well mirrors the player model, so the watch's
            // give-ups land in errors beside the adapter's own.
            watch.observe(s);
        };
        adapter->onProgress = [this](double p, double d) { progress.emplace_back(p, d); };
        adapter->onError = [this](const QString& e) { errors << e; };
        adapter->onEnded = [this] { ++ends; };
        watch.onGiveUp = [this](StallWatch::Verdict v) { errors << givenUpText(v); };
    }
    // Teardown comes first, then the oldest pending load is superseded so its coroutine resumes
    // with a cancellation; the queued work then runs while the fake, owned by the adapter, still
    // exists.
    ~Rig()
    {
        adapter->teardown();
        engine->supersede();
        QCoreApplication::processEvents();
    }

    void load(PlaybackEngine::LoadRequest request = {})
    {
        if (request.url.isEmpty()) request.url = QUrl(QStringLiteral("https://media.example/a.mkv"));
        adapter->load(request);
        // Starts the watch's start-up watchdog for this load; the watchdog test expects it to fire
        // at 35 s.
        watch.loadedOnOwnEngine();
        QCoreApplication::processEvents(); // the load task starts on the next turn
    }
    void advance(std::chrono::milliseconds span)
    {
        // Steps are always 250 ms and the loop runs while done < span, so spans round up: 34750 ms
        // is 139 steps, and a 100 ms span would still be one full step.
        for (auto done = 0ms; done < span; done += 250ms) {
            scheduler.advance(250ms);
            QCoreApplication::processEvents();
        }
    }
};

} // namespace

// Every phase maps to a status, stalled phases also raise networkStalled, and within one load the
// end and the first error are each reported only once.
TEST(BrisenPlayerEngine, PhasesBecomeStatusesAndEndAndErrorAreReportedOncePerLoad)
{
    Rig rig;
    rig.load();
    struct Row {
        Phase phase;
        PlaybackStatus status;
        bool stalled;
    } rows[] = {
        {Phase::loading(), PlaybackStatus::loading, false},
        {Phase::playing(), PlaybackStatus::playing, false},
        {Phase::paused(), PlaybackStatus::paused, false},
        {Phase::seeking(), PlaybackStatus::buffering, false},
        {Phase::rebuffering(), PlaybackStatus::buffering, false},
        {Phase::stalled(true), PlaybackStatus::buffering, true},
        {Phase::stalled(false), PlaybackStatus::buffering, true},
        {Phase::idle(), PlaybackStatus::loading, false},
    };
    for (const auto& row : rows) {
        // Assigning a published value makes the adapter emit a snapshot at once, which is why the
        // last snapshot can be checked straight after.
        rig.engine->phase = row.phase;
        EXPECT_EQ(rig.snapshots.back().status, row.status) << row.phase.toString();
        EXPECT_EQ(rig.adapter->networkStalled(), row.stalled) << row.phase.toString();
        EXPECT_FALSE(rig.snapshots.back().errorMessage);
    }
    // ended, then playing, then ended again still counts one end, because the report is once per
    // load, not once per entry into the phase.
    rig.engine->phase = Phase::ended();
    rig.engine->phase = Phase::playing();
    rig.engine->phase = Phase::ended();
    EXPECT_EQ(rig.ends, 1);
    rig.engine->phase = Phase::error("decoder died");
    rig.engine->phase = Phase::error("decoder died again");
    // Only the first error text is kept; the second error phase is swallowed.
    EXPECT_EQ(rig.errors, QStringList{"decoder died"});
    EXPECT_EQ(rig.snapshots.back().status, PlaybackStatus::error);

    // Finishing the first load and starting another re-arms both reports, so the counts go from 1
    // to 2.
    rig.engine->succeed();
    rig.load();
    rig.engine->phase = Phase::ended();
    rig.engine->phase = Phase::error("again");
    EXPECT_EQ(rig.ends, 2);
    EXPECT_EQ(rig.errors.size(), 2);
}

// The start-up watchdog covers the time before the first playing phase; after that, a 60 s stall
// watchdog starts at the first stall and is not restarted by later stalls.
TEST(BrisenPlayerEngine, StartupAndStallWatchdogs)
{
    {
        // A stall before the first playing phase arms no stall watchdog; start-up fires at 35 s.
        Rig rig;
        rig.load();
        rig.engine->phase = Phase::loading();
        rig.engine->phase = Phase::stalled(true);
        // 34750 ms has no error, and 500 ms more (35250 ms) passes 35 s, so exactly one
        // startupFailed appears; 60 s more adds nothing, because the watch gives up once.
        rig.advance(34750ms);
        EXPECT_TRUE(rig.errors.isEmpty());
        rig.advance(500ms);
        EXPECT_EQ(rig.errors, QStringList{PlayerMessages::startupFailed()});
        rig.advance(60s);
        EXPECT_EQ(rig.errors.size(), 1);
    }
    {
        Rig rig;
        rig.load();
        rig.engine->phase = Phase::playing();
        rig.engine->phase = Phase::stalled(true);
        // 30 s plus 29750 ms is 59750 ms with no error; the next 500 ms reaches 60250 ms and
        // reports streamCut.
        rig.advance(30s);
        // Further stalls do not restart the 60 s.
        rig.engine->phase = Phase::rebuffering();
        rig.advance(29750ms);
        EXPECT_TRUE(rig.errors.isEmpty());
        rig.advance(500ms);
        EXPECT_EQ(rig.errors, QStringList{PlayerMessages::streamCut()});
    }
    {
        // Playing again within the limit reports nothing.
        Rig rig;
        rig.load();
        rig.engine->phase = Phase::playing();
        rig.engine->phase = Phase::stalled(false);
        rig.advance(59s);
        // Returning to playing at 59 s clears the stall watchdog, so even 120 s afterwards nothing
        // is reported.
        rig.engine->phase = Phase::playing();
        rig.advance(120s);
        EXPECT_TRUE(rig.errors.isEmpty());
    }
}

// Shows how a LoadRequest becomes the engine's load arguments, and that a playback speed is set
// before play, not after it.
TEST(BrisenPlayerEngine, LoadOptionsHeadersAndRateBeforePlay)
{
    Rig rig;
    PlaybackEngine::LoadRequest request;
    request.url = QUrl(QStringLiteral("https://media.example/a.mkv"));
    // An empty user agent yields no header at all, and the negative start yields no start
    // position.
    request.httpUserAgent = QStringLiteral("");
    request.preferredAudioLang = QStringLiteral("en, AR,,");
    request.startAtSec = -4;
    rig.load(request);
    ASSERT_EQ(rig.engine->loads.size(), 1u);
    const auto& first = rig.engine->loads[0];
    EXPECT_TRUE(first.options.httpHeaders.empty());
    EXPECT_FALSE(first.start);
    // The language list is split on commas, trimmed, lowercased and stripped of empty entries:
    // "en, AR,," becomes en, ar.
    EXPECT_EQ(first.options.preferredAudioLanguages, (std::vector<std::string>{"en", "ar"}));
    EXPECT_EQ(first.options.probesize, 12'000'000);
    EXPECT_EQ(first.options.maxAnalyzeDuration, 10'000'000);
    EXPECT_TRUE(first.options.matchContentEnabled);
    rig.engine->succeed();
    // play is called only after the load succeeds, on a later turn, so the test spins the loop
    // until it appears.
    ASSERT_TRUE(waitUntil([&] { return !rig.engine->calls.empty() && rig.engine->calls.back() == "play"; }));
    // With the default speed, no rate call is made.
    EXPECT_EQ(std::count(rig.engine->calls.begin(), rig.engine->calls.end(), std::string("setRate 1.5")), 0);

    request.httpUserAgent = QStringLiteral("UA/1");
    request.httpReferer = QStringLiteral("https://ref.example/");
    request.playbackSpeed = 1.5f;
    request.startAtSec = 12.5;
    rig.load(request);
    const auto& second = rig.engine->loads[1];
    EXPECT_EQ(second.options.httpHeaders.at("User-Agent"), "UA/1");
    EXPECT_EQ(second.options.httpHeaders.at("Referer"), "https://ref.example/");
    EXPECT_EQ(second.start, 12.5);
    rig.engine->calls.clear();
    rig.engine->succeed();
    ASSERT_TRUE(waitUntil([&] { return rig.engine->calls.size() >= 2; }));
    // With speed 1.5, setRate comes before play; the fake writes the rate to three characters, so
    // 1.5 reads "setRate 1.5".
    EXPECT_EQ(rig.engine->calls, (std::vector<std::string>{"setRate 1.5", "play"}));
}

TEST(BrisenPlayerEngine, SupersededLoadsAreNotReportedButFailuresAre)
{
    Rig rig;
    rig.load();
    rig.load();
    // The fake finishes pending loads oldest first, so this cancels the first load and the later
    // supersede cancels the second.
    rig.engine->supersede(); // the first load gives way to the second
    rig.adapter->teardown();
    rig.engine->supersede(); // teardown stops the second
    // Two turns of the queue let both cancelled loads resume and end; a cancellation must not be
    // reported as an error.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.errors.isEmpty());

    rig.load();
    // A failure yields two errors: the fake first publishes an error phase reading "Failed to
    // load: …", then throws with the bare text, and the adapter reports each of them.
    rig.engine->fail("Connection refused");
    ASSERT_TRUE(waitUntil([&] { return rig.errors.size() == 2; }));
    EXPECT_EQ(rig.errors, (QStringList{"Failed to load: Connection refused", "Connection refused"}));
}

// Position reports are throttled, and buffered becomes a snapshot only once a duration is known.
TEST(BrisenPlayerEngine, ProgressIsThrottledAndBufferedNeedsADuration)
{
    Rig rig;
    rig.load();
    rig.engine->buffered = 50.0; // no duration yet: no snapshot from it
    const auto before = rig.snapshots.size();
    rig.advance(500ms);
    EXPECT_EQ(rig.snapshots.size(), before);
    rig.engine->durationValue = 100.0;
    rig.progress.clear();
    for (int i = 1; i <= 20; ++i) {
        // Twenty times, 0.05 s to 1.0 s, are spread over five 250 ms turns (four inside the loop,
        // one after it), so the throttle lets through four or five reports, the last being 1.0 s
        // of 100 s.
        rig.engine->time = i * 0.05; // 20 values within 1 s
        if (i % 5 == 0) rig.advance(250ms);
    }
    rig.advance(250ms);
    EXPECT_LE(rig.progress.size(), 5u);
    EXPECT_GE(rig.progress.size(), 4u);
    EXPECT_DOUBLE_EQ(rig.progress.back().first, 1.0);
    EXPECT_DOUBLE_EQ(rig.progress.back().second, 100.0);
    rig.engine->buffered = 150.0;
    rig.advance(500ms);
    // 150 s buffered of a 100 s item is clamped to 100 percent.
    EXPECT_EQ(rig.snapshots.back().bufferedPercent, 100);
}

// What was throttled of the item before is not told after a load: the engine starts the load on a
// later turn, and until then its clock and length are still the old item's. Told then, the old
// end (200 s of 200 s) passed for the new item's progress, and a seek to a time, sent as soon as
// a length was told, was dropped for want of one.
TEST(BrisenPlayerEngine, ALoadDropsTheProgressAndBufferOfTheItemBefore)
{
    Rig rig;
    rig.load();
    rig.engine->succeed();
    rig.engine->durationValue = 200.0;
    // These old-item values fill the throttle's window, which this test checks is dropped at the
    // next load.
    rig.engine->time = 199.5; // told at once; the window it opens holds the next
    rig.engine->time = 200.0;
    rig.engine->buffered = 100.0;
    rig.engine->buffered = 200.0;
    rig.progress.clear();
    const auto snapshotsBefore = rig.snapshots.size();
    PlaybackEngine::LoadRequest request;
    request.url = QUrl(QStringLiteral("https://media.example/b.mkv"));
    // The load is made without Rig::load so that a tick of the old clock can arrive between the
    // adapter's load and the start of the engine's load task.
    rig.adapter->load(request);
    rig.engine->time = 200.021; // the old clock still ticks until the engine starts the load
    QCoreApplication::processEvents(); // the load task starts
    rig.advance(500ms);
    // gtest builds the streamed message only when the check fails, that is when progress is
    // non-empty, so front() is then valid.
    EXPECT_TRUE(rig.progress.empty()) << "told " << rig.progress.front().first << " s of "
                                      << rig.progress.front().second << " s after the load";
    // Every snapshot taken since the load reads zero position and zero buffer, not the old item's
    // 200 s.
    for (auto i = snapshotsBefore; i < rig.snapshots.size(); ++i) {
        EXPECT_DOUBLE_EQ(rig.snapshots[i].positionSec, 0.0);
        EXPECT_EQ(rig.snapshots[i].bufferedPercent, 0);
    }
    // The new item's own progress is told as before.
    rig.engine->time = 1.0;
    EXPECT_EQ(rig.progress.size(), 1u);
}

// Relative and fractional seeks go to the engine unclamped, a seek to a time needs a known
// duration, and the labels and aspect mode map from the engine's values.
TEST(BrisenPlayerEngine, TransportLeavesTargetsToTheEngineAndLabels)
{
    Rig rig;
    rig.engine->time = 10.0;
    rig.adapter->seekBy(-30);
    // Without a duration, this seek never reaches the engine; only the 250 s seek after the
    // duration is set is recorded.
    rig.adapter->seekTo(50); // no duration: nothing
    rig.engine->durationValue = 200.0;
    rig.adapter->seekToFraction(1.5);
    rig.adapter->seekTo(250);
    // The seek coroutines may run on a later turn, so the test waits for both recorded calls and
    // the single seek.
    ASSERT_TRUE(waitUntil([&] { return rig.engine->calls.size() >= 2 && rig.engine->seeks.size() == 1; }));
    // Steps and shares go to the engine as they were asked for: it clamps them, and quick steps
    // add up there from the target still on its way.
    EXPECT_EQ(std::vector<std::string>(rig.engine->calls.end() - 2, rig.engine->calls.end()),
              (std::vector<std::string>{"seekBy -30", "seekToFraction 1.5"}));
    // 250 s goes through even though the duration is 200 s; clamping is left to the engine.
    EXPECT_EQ(rig.engine->seeks, (std::vector<double>{250}));

    rig.engine->backend = brisen::PlaybackBackend::none;
    // With no backend the label is empty.
    EXPECT_FALSE(rig.adapter->playbackBackendLabel());
    rig.engine->backend = brisen::PlaybackBackend::brisen;
    EXPECT_EQ(rig.adapter->playbackBackendLabel(), QStringLiteral("brisen"));
    rig.engine->format = brisen::VideoFormat::hdr10Plus;
    EXPECT_EQ(rig.adapter->videoFormatLabel(), QStringLiteral("HDR10+"));
    rig.adapter->setAspectMode(AspectMode::zoom);
    EXPECT_EQ(rig.engine->gravity, plat::VideoSurface::Gravity::resizeAspectFill);
}

// Label rules seen here: a name or language first, then a channel label (2 is Stereo, 6 is 5.1,
// Atmos replaces the count, 1 adds nothing), then the upper-cased codec; with none of these, the
// id is used.
TEST(BrisenPlayerEngine, AudioLabelsAndPreferences)
{
    brisen::TrackInfo commentary{};
    commentary.id = 1;
    commentary.name = "Commentary";
    commentary.codec = "aac";
    commentary.channels = 2;
    brisen::TrackInfo bare{};
    bare.id = 3;
    brisen::TrackInfo arabic{};
    arabic.id = 4;
    arabic.language = "ara";
    arabic.codec = "eac3";
    arabic.channels = 6;
    brisen::TrackInfo atmos = arabic;
    atmos.isAtmos = true;
    atmos.channels = 8;
    brisen::TrackInfo mono = bare;
    mono.channels = 1;
    mono.codec = "mp3";
    EXPECT_EQ(BrisenPlayerEngine::audioLabel(commentary), QStringLiteral("Commentary · Stereo · AAC"));
    EXPECT_EQ(BrisenPlayerEngine::audioLabel(bare), QStringLiteral("Audio 3"));
    EXPECT_EQ(BrisenPlayerEngine::subtitleLabel([] {
                  brisen::TrackInfo t{};
                  t.id = 5;
                  return t;
              }()),
              QStringLiteral("Subtitle 5"));
    // The three-letter code "ara" is shown as the language name Arabic.
    EXPECT_EQ(BrisenPlayerEngine::audioLabel(arabic), QStringLiteral("Arabic · 5.1 · EAC3"));
    EXPECT_EQ(BrisenPlayerEngine::audioLabel(atmos), QStringLiteral("Arabic · Atmos · EAC3"));
    EXPECT_EQ(BrisenPlayerEngine::audioLabel(mono), QStringLiteral("MP3"));

    struct Pref {
        std::optional<QString> text;
        QStringList list;
    } prefs[] = {
        {std::nullopt, {"ar", "ja", "en"}},
        {QStringLiteral(""), {"ar", "ja", "en"}},
        {QStringLiteral(" , ,\t,"), {"ar", "ja", "en"}},
        {QStringLiteral("en, AR,,"), {"en", "ar"}},
    };
    // A missing, empty or blank preference falls back to the default order ar, ja, en.
    for (const auto& p : prefs) EXPECT_EQ(BrisenPlayerEngine::audioLanguagePrefs(p.text), p.list);
}

// When the active audio track's codec reads "unknown" in any letter case, the adapter selects a
// decodable track once per load, or selects nothing if there is none better.
TEST(BrisenPlayerEngine, UndecodableAudioIsRescuedOnce)
{
    // Tracks default to non-default; a null language leaves the field empty.
    auto track = [](int id, const char* lang, const char* codec, int channels, bool isDefault = false) {
        brisen::TrackInfo t{};
        t.id = id;
        if (lang) t.language = lang;
        t.codec = codec;
        t.channels = channels;
        t.isDefault = isDefault;
        return t;
    };
    struct Case {
        const char* name;
        std::optional<QString> prefs;
        std::vector<brisen::TrackInfo> tracks;
        int active;
        std::optional<int> chosen;
    } cases[] = {
        {"preference order before track order",
         QStringLiteral("ar,en"),
         {track(0, "eng", "aac", 2), track(1, "ara", "aac", 2), track(2, "jpn", "UNKNOWN", 6)},
         2,
         1},
        {"en matches en-US", QStringLiteral("en"), {track(0, "en-US", "aac", 2), track(1, "fre", "unknown", 2)}, 1, 0},
        {"a default track beats 7.1",
         QStringLiteral("de"),
         {track(0, "eng", "aac", 2, true), track(1, "eng", "eac3", 8), track(2, "fre", "unknown", 2)},
         2,
         0},
        {"the first of equal channel counts",
         QStringLiteral("de"),
         {track(0, "eng", "aac", 6), track(1, "fre", "ac3", 6), track(2, "ita", "aac", 2), track(3, "x", "unknown", 2)},
         3,
         0},
        {"an empty codec is not unknown",
         std::nullopt,
         {track(0, "ara", "aac", 2), track(1, "eng", "", 2)},
         1,
         std::nullopt},
        {"nothing decodable", std::nullopt, {track(0, "ara", "unknown", 2)}, 0, std::nullopt},
        {"already the best", std::nullopt, {track(0, "ara", "aac", 2), track(1, "eng", "unknown", 2)}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        Rig rig;
        PlaybackEngine::LoadRequest request;
        request.url = QUrl(QStringLiteral("https://media.example/a.mkv"));
        request.preferredAudioLang = c.prefs;
        rig.load(request);
        // The active index is set before the list arrives, so the rescue sees the undecodable
        // track as the active one.
        rig.engine->activeAudio = c.active;
        rig.engine->audio = c.tracks;
        // Publishing the same list again must not trigger a second selection; every case expects
        // at most one select call.
        rig.engine->audio = c.tracks; // a second list does not rescue again
        std::vector<std::string> selections;
        for (const auto& call : rig.engine->calls)
            if (call.rfind("select audio", 0) == 0) selections.push_back(call);
        if (c.chosen)
            EXPECT_EQ(selections, std::vector<std::string>{"select audio " + std::to_string(*c.chosen)}) << c.name;
        else
            EXPECT_TRUE(selections.empty()) << c.name;
    }
    // A user's choice before the first list switches the rescue off for the load.
    Rig rig;
    rig.load();
    rig.adapter->selectAudio(0);
    rig.engine->activeAudio = 1;
    rig.engine->audio = {track(0, "ara", "aac", 2), track(1, "eng", "unknown", 2)};
    EXPECT_EQ(std::count(rig.engine->calls.begin(), rig.engine->calls.end(), std::string("select audio 0")), 1);
    ASSERT_EQ(rig.adapter->audioOptions().size(), 2u);
    EXPECT_TRUE(rig.adapter->audioOptions()[1].isSelected);
}

// Bitmap subtitle codecs are flagged as bitmaps, text cues are sorted by start and cut to
// milliseconds, and the subtitle clock follows a pending seek target.
TEST(BrisenPlayerEngine, EmbeddedSubtitlesCuesAndClock)
{
    Rig rig;
    rig.load();
    auto sub = [](int id, const char* codec) {
        brisen::TrackInfo t{};
        t.id = id;
        t.codec = codec;
        return t;
    };
    rig.engine->subtitles = {sub(2, "hdmv_pgs_subtitle"),
                             sub(3, "dvb_subtitle"),
                             sub(4, "dvd_subtitle"),
                             sub(5, "xsub"),
                             sub(6, "subrip"),
                             sub(7, "ass"),
                             sub(8, "webvtt")};
    rig.engine->activeSubtitle = 6;
    const auto& options = rig.adapter->embeddedSubtitleOptions();
    ASSERT_EQ(options.size(), 7u);
    // The first four codecs (PGS, DVB, DVD, XSUB) are bitmaps; subrip, ass and webvtt are text.
    for (std::size_t i = 0; i < options.size(); ++i) EXPECT_EQ(options[i].isBitmap, i < 4) << options[i].id;
    EXPECT_TRUE(options[4].isSelected);
    EXPECT_EQ(rig.adapter->activeEmbeddedSubtitleId(), 6);

    rig.engine->cues = {
        brisen::SubtitleCue{1, 5.0, 6.0, std::string("late")},
        brisen::SubtitleCue{2, 1.2345, 3.9999, std::string("first")},
        brisen::SubtitleCue{3, 1.2345, 2.0, std::string("second")},
        brisen::SubtitleCue{4, 2.0, 3.0, brisen::SubtitleImage{QImage(4, 4, QImage::Format_ARGB32), {}}}};
    const auto texts = rig.adapter->embeddedTextCues();
    ASSERT_EQ(texts.size(), 3);
    // Cues are ordered by start, and equal starts keep their order; times are truncated, so 1.2345
    // s is 1234 ms and 3.9999 s is 3999 ms.
    EXPECT_EQ(texts[0], (SubtitleCue{1234, 3999, QStringLiteral("first")}));
    EXPECT_EQ(texts[1].text, QStringLiteral("second"));
    // The image cue is kept apart from the text cues.
    EXPECT_EQ(rig.adapter->embeddedBitmapCues().size(), 1u);

    rig.engine->time = 10.0;
    rig.engine->target = 120.0;
    EXPECT_EQ(rig.adapter->subtitlePositionMs(), 10000);
    rig.engine->seeking = true;
    // While seeking with a target, the clock reads the target, 120 s; without a target it falls
    // back to the current time.
    EXPECT_EQ(rig.adapter->subtitlePositionMs(), 120000);
    rig.engine->target = std::nullopt;
    EXPECT_EQ(rig.adapter->subtitlePositionMs(), 10000);

    rig.adapter->clearEmbeddedSubtitle();
    EXPECT_TRUE(rig.adapter->embeddedTextCues().isEmpty());
    EXPECT_TRUE(rig.adapter->embeddedBitmapCues().empty());
    rig.engine->activeSubtitle = std::nullopt;
    rig.engine->calls.clear();
    // With no active subtitle, clearing still empties the cues but makes no engine call.
    rig.adapter->clearEmbeddedSubtitle(); // nothing shown: the engine is not called
    EXPECT_TRUE(rig.engine->calls.empty());
}
