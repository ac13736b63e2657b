/*
 * Exercises TraktSyncEngine and TraktService end to end through SyncRig: a fake Trakt server, a
 * fake clock and scheduler, in-memory defaults and secrets, and progress and watchlist
 * repositories. Local edits become queued TraktOps in the engine's TraktSyncState, which is
 * written to the defaults under a per-profile key; sync runs push the queue in batches and pull
 * last activities, history, playback and watchlist. The tests cover queue cancellation and
 * tombstones, the stored state format, batch payloads, rate-limit waits, paged history reads that
 * resume across syncs under a watermark, profile switches during a run, pull conflict rules,
 * service gating and wipes, and token refresh on push.
 */
#include "app/Data/Trakt/TraktJson.h"
#include "tests/app/Data/Trakt/TraktSyncRig.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;
using J = nlohmann::json;

namespace {

// One history answer item for a film with both ids; the title defaults to T.
J movieItem(const char* imdb, std::int64_t tmdb, const std::string& when, const char* title = "T")
{
    return {{"watched_at", when},
            {"type", "movie"},
            {"movie", {{"title", title}, {"ids", {{"imdb", imdb}, {"tmdb", tmdb}}}}}};
}

// Formats epoch milliseconds as a Trakt date string for fake-server fixtures.
std::string iso(std::int64_t ms) { return TraktJson::formatDate(traktTimeFromMs(ms)); }

// A local progress entry for a film with duration 100, so progress 100 is the full length;
// completed marks it watched.
ProgressEntry film(const QString& imdb, const std::optional<QString>& tmdb, double progress, bool completed)
{
    ProgressEntry e;
    e.imdbId = imdb;
    e.tmdbId = tmdb;
    e.type = QStringLiteral("movie");
    e.progress = progress;
    e.duration = 100;
    e.completed = completed;
    return e;
}

// Reads the state as persisted rather than the engine's in-memory copy; a missing key or
// undecodable bytes both give a default state.
TraktSyncState storedState(SyncRig& rig)
{
    const auto bytes = rig.defaults->data(TraktSyncEngine::stateKey(QString::fromLatin1(SyncRig::profile)));
    return bytes ? TraktSyncState::decode(*bytes).value_or(TraktSyncState{}) : TraktSyncState{};
}

} // namespace

TEST(TraktSyncQueue, OppositeChangesCancelAndTombstonesAreStoredAtOnceUnderOneKey)
{
    SyncRig rig;
    rig.linkAndActivate();
    // A TMDB id stored as "0123": watched and unwatched must meet on one key.
    rig.progress->save(film(QString(), QStringLiteral("0123"), 100, true));
    ASSERT_EQ(rig.engine().state().pendingOps.size(), 1u);
    // The queued op carries the number 123, so the leading zero does not split the key.
    EXPECT_EQ(rig.engine().state().pendingOps[0].tmdbId, 123);
    // The removal replaces the queued add, so the queue still holds one op, now removeHistory.
    rig.progress->remove(QStringLiteral("tmdb:0123"));
    ASSERT_EQ(rig.engine().state().pendingOps.size(), 1u);
    EXPECT_EQ(rig.engine().state().pendingOps[0].kind, TraktOp::Kind::removeHistory);
    // The tombstone reached the defaults with the operation.
    EXPECT_TRUE(storedState(rig).historyTombstones.contains(QStringLiteral("tmdb:123")));

    // Watching again replaces the removal with an add and clears the tombstone both in memory and
    // in the defaults.
    rig.progress->save(film(QString(), QStringLiteral("0123"), 100, true));
    ASSERT_EQ(rig.engine().state().pendingOps.size(), 1u);
    EXPECT_EQ(rig.engine().state().pendingOps[0].kind, TraktOp::Kind::addHistory);
    EXPECT_TRUE(rig.engine().state().historyTombstones.empty());
    EXPECT_TRUE(storedState(rig).historyTombstones.empty());

    // Resume removals neither cancel nor are cancelled; the same change twice stays twice.
    rig.progress->save(film(QStringLiteral("tt9"), std::nullopt, 40, false));
    rig.progress->remove(QStringLiteral("tt9"));
    rig.progress->save(film(QStringLiteral("tt9"), std::nullopt, 100, true));
    rig.engine().recordMarkedWatched(film(QStringLiteral("tt9"), std::nullopt, 100, true));
    const auto& ops = rig.engine().state().pendingOps;
    // Four ops: the earlier add, removePlayback from deleting the unfinished entry (saving it at
    // 40 % queued nothing), and two addHistory from the completed save and the explicit mark.
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[1].kind, TraktOp::Kind::removePlayback);
    EXPECT_EQ(ops[2].kind, TraktOp::Kind::addHistory);
    EXPECT_EQ(ops[3].kind, TraktOp::Kind::addHistory);
    // Deleting a resume point leaves a playback tombstone keyed by its imdb id in the stored
    // state.
    EXPECT_TRUE(storedState(rig).playbackTombstones->contains(QStringLiteral("tt9")));

    // Not linked: nothing is recorded.
    rig.service->auth().unlink();
    rig.progress->save(film(QStringLiteral("tt10"), std::nullopt, 100, true));
    EXPECT_EQ(rig.engine().state().pendingOps.size(), 4u);
}

TEST(TraktSyncState, StoredFormAndTombstoneAge)
{
    TraktSyncState state;
    state.pendingOps = {TraktOp{TraktOp::Kind::removeWatchlist, QStringLiteral("tt1"), 5, QStringLiteral("tv"),
                                std::nullopt, std::nullopt, 1000}};
    state.historyTombstones = {{QStringLiteral("a"), 7}};
    // encode gives JSON bytes; parsing them lets the test inspect single members.
    const J stored = J::parse(state.encode().toStdString());
    // An unset playbackTombstones is left out of the stored form.
    EXPECT_FALSE(stored.contains("playbackTombstones"));
    // Absent season and episode are omitted from a stored op, and at keeps the op's millisecond
    // time.
    EXPECT_EQ(stored["pendingOps"][0],
              J::parse(R"({"kind":"removeWatchlist","imdbId":"tt1","tmdbId":5,"type":"tv","at":1000})"));
    EXPECT_EQ(TraktSyncState::decode(state.encode()), state);
    EXPECT_FALSE(stored.contains("historyReadEndMs")) << "no history read in progress";
    TraktSyncState reading = state;
    // While a history read is in progress, its end time and next page round-trip too.
    reading.historyReadEndMs = 1'700'000'000'000;
    reading.historyReadNextPage = 21;
    EXPECT_EQ(TraktSyncState::decode(reading.encode()), reading);

    // Decode rejects the whole state for an unknown op kind, a missing required member or a number
    // stored as a string, and also for text that is not JSON.
    J unknownKind = stored;
    unknownKind["pendingOps"][0]["kind"] = "addEverything";
    J missing = stored;
    missing.erase("lastSyncAtMs");
    J wrongKind = stored;
    wrongKind["historyWatermarkMs"] = "0";
    for (const J& bad : {unknownKind, missing, wrongKind})
        EXPECT_FALSE(TraktSyncState::decode(QByteArray::fromStdString(bad.dump()))) << bad.dump();
    EXPECT_FALSE(TraktSyncState::decode("{"));

    SyncRig rig;
    // 2,592,000,000 ms is 30 days: a tombstone exactly at the cutoff is dropped on activate, one
    // ms newer is kept.
    const std::int64_t cutoff = rig.nowMs() - 2'592'000'000;
    TraktSyncState aged;
    aged.watchlistTombstones = {{QStringLiteral("old"), cutoff}, {QStringLiteral("young"), cutoff + 1}};
    aged.playbackTombstones = TraktSyncState::Tombstones{{QStringLiteral("old"), cutoff}};
    rig.defaults->setData(TraktSyncEngine::stateKey(QStringLiteral("p1")), aged.encode());
    rig.engine().activate(QStringLiteral("p1"));
    EXPECT_EQ(rig.engine().state().watchlistTombstones,
              (TraktSyncState::Tombstones{{QStringLiteral("young"), cutoff + 1}}));
    // The playback set stays engaged but empty after its only entry ages out.
    EXPECT_TRUE(rig.engine().state().playbackTombstones->empty());
    ASSERT_FALSE(rig.statuses.empty());
    // Activating reports a status; the last one carries false and no time.
    EXPECT_EQ(rig.statuses.back(), std::make_pair(false, std::optional<TraktTime>()));
}

TEST(TraktSyncPayload, BatchesGroupEpisodesUnderTheirSeries)
{
    SyncRig rig;
    auto op = [](QString imdb, std::optional<std::int64_t> tmdb, const char* type, std::optional<std::int64_t> s,
                 std::optional<std::int64_t> e, std::int64_t at) {
        return TraktOp{TraktOp::Kind::addHistory, imdb, tmdb, QString::fromLatin1(type), s, e, at};
    };
    // The resolver gives ids only for series 77 episode 9; the tt2 rows have no TMDB id, so they
    // are never looked up.
    rig.engine().episodeIdsResolver = [](std::int64_t tmdb, std::int64_t,
                                         std::int64_t episode) -> QCoro::Task<std::optional<TraktIds>> {
        if (tmdb == 77 && episode == 9) co_return TraktIds{std::nullopt, std::nullopt, QStringLiteral("tt-ep"), 900};
        co_return std::nullopt;
    };
    const std::vector<TraktOp> ops = {
        op(QString(), std::nullopt, "movie", {}, {}, 1), // no ids: dropped
        op(QString(), 123, "movie", {}, {}, 500),
        op(QStringLiteral("tt2"), std::nullopt, "tv", 2, 5, 2), // never asked: no TMDB id
        op(QStringLiteral("tt2"), std::nullopt, "tv", 1, 3, 3),
        op(QStringLiteral("tt2"), std::nullopt, "tv", 2, 1, 4),
        op(QStringLiteral("tt2"), std::nullopt, "tv", {}, {}, 5), // whole series beside its episodes
        op(QString(), 77, "tv", 1, 9, 6),                         // its own ids
        op(QString(), 88, "tv", {}, {}, 7),
    };
    // The id-less op is dropped, films go under movies, the episode with ids of its own goes under
    // episodes, and the rest group under their series in shows; seasons come out by number, season
    // 2 keeps episodes 5 then 1 as queued, and the whole-series op merges into tt2's entry with no
    // watched_at.
    const auto items = *run(rig.engine().buildSyncItems(ops, true))->value;
    EXPECT_EQ(items.encode(), J::parse(R"({
        "movies":[{"ids":{"tmdb":123},"watched_at":"1970-01-01T00:00:00.500Z"}],
        "episodes":[{"ids":{"imdb":"tt-ep","tmdb":900},"watched_at":"1970-01-01T00:00:00.006Z"}],
        "shows":[{"ids":{"tmdb":88}},
                 {"ids":{"imdb":"tt2"},"seasons":[
                    {"number":1,"episodes":[{"number":3,"watched_at":"1970-01-01T00:00:00.003Z"}]},
                    {"number":2,"episodes":[{"number":5,"watched_at":"1970-01-01T00:00:00.002Z"},
                                            {"number":1,"watched_at":"1970-01-01T00:00:00.004Z"}]}]}]})"));
    // With false, watched_at times are left out.
    const auto plain = *run(rig.engine().buildSyncItems({ops[1]}, false))->value;
    EXPECT_EQ(plain.encode(), J::parse(R"({"movies":[{"ids":{"tmdb":123}}]})"));
    // No ops give an empty encoded object.
    EXPECT_TRUE(run(rig.engine().buildSyncItems({}, true))->value->encode().empty());
}

TEST(TraktSyncRateLimit, WaitsAreCappedAndStopAfterThreeTries)
{
    SyncRig rig;
    rig.trakt.set([](FakeTraktService& t) {
        t.lastActivities = {{"movies", {{"watched_at", "2025-12-01T00:00:00Z"}}}};
        t.history = {movieItem("tt1", 1, "2025-12-01T00:00:00Z")};
    });
    // Three 429 answers each ask for 500 s; the retry comes after 120 s, so the wait is capped.
    for (int i = 0; i < 3; ++i) rig.server.enqueue("/sync/history", jsonAnswer("[]", 429).header("Retry-After", "500"));
    run(rig.secrets->write(TraktAuth::secretKey(QStringLiteral("p1")),
                           TraktTokenBlob{QStringLiteral("T"), QStringLiteral("R"), rig.nowMs() + 90ll * 86'400'000,
                                          QString(), rig.nowMs()}
                               .encode()));
    run(rig.service->activateProfile(QStringLiteral("p1")));
    // For the first two refusals the wait is scheduled before time moves; 119 s sends nothing more
    // and one more second sends the retry.
    for (std::size_t tries = 1; tries <= 2; ++tries) {
        ASSERT_TRUE(rig.server.waitForRequests("/sync/history", tries));
        ASSERT_TRUE(waitUntil([&] { return rig.scheduler.pendingCount() > 0; }));
        rig.advance(119s);
        EXPECT_EQ(rig.requestsTo("/sync/history"), tries);
        rig.advance(1s);
    }
    // The third refusal ends the run with no fourth try, and neither the movies activity mark nor
    // lastSyncAtMs moves.
    ASSERT_TRUE(rig.server.waitForRequests("/sync/history", 3));
    ASSERT_TRUE(rig.waitForRunEnd());
    spinFor(50ms);
    EXPECT_EQ(rig.requestsTo("/sync/history"), 3u);
    EXPECT_EQ(rig.engine().state().moviesWatchedAtMs, 0);
    EXPECT_EQ(rig.engine().state().lastSyncAtMs, 0);

    // A push batch told to wait 0.2 s waits one second, then sends once more.
    rig.server.enqueue("/sync/history", jsonAnswer("{}", 429).header("Retry-After", "0.2"));
    rig.server.clearRequests();
    rig.progress->save(film(QStringLiteral("tt5"), std::nullopt, 100, true));
    // Advancing 5 s lets the push run for the saved watch start.
    rig.advance(5s);
    ASSERT_TRUE(rig.server.waitForRequests("/sync/history", 1));
    ASSERT_TRUE(waitUntil([&] { return rig.scheduler.pendingCount() > 0; }));
    // 999 ms is still short of one second; the last ms sends the retry, which the default answer
    // accepts, emptying the queue.
    rig.advance(999ms);
    EXPECT_EQ(rig.requestsTo("/sync/history"), 1u);
    rig.advance(1ms);
    ASSERT_TRUE(rig.server.waitForRequests("/sync/history", 2));
    ASSERT_TRUE(rig.waitForRunEnd());
    EXPECT_TRUE(rig.engine().state().pendingOps.empty());
}

TEST(TraktSyncHistory, WatermarkMovesOnlyAfterACompleteRead)
{
    SyncRig rig;
    const std::int64_t base = rig.nowMs() - 86'400'000;
    rig.trakt.set([&](FakeTraktService& t) {
        // One item per page with 25 items listed tt25 down to tt1: the run stops after 20 pages,
        // so tt5 and older are unread.
        t.pageSize = 1;
        t.lastActivities = {{"movies", {{"watched_at", iso(base + 100)}}}};
        for (int i = 25; i >= 1; --i)
            t.history.push_back(movieItem(("tt" + std::to_string(i)).c_str(), i, iso(base + i)));
    });
    rig.linkAndActivate();
    EXPECT_EQ(rig.requestsTo("/sync/history"), 20u);
    EXPECT_TRUE(rig.progress->get(QStringLiteral("tt25")));
    EXPECT_FALSE(rig.progress->get(QStringLiteral("tt5")));
    // An incomplete read leaves both the watermark and the movies activity mark at 0.
    EXPECT_EQ(rig.engine().state().historyWatermarkMs, 0);
    EXPECT_EQ(rig.engine().state().moviesWatchedAtMs, 0);

    // A page failing half-way leaves the watermark too.
    rig.trakt.set([](FakeTraktService& t) { t.pageSize = 10; });
    rig.server.clearRequests();
    // Page one reports three pages and page two fails with 500, so the run stops after two
    // requests.
    rig.server.enqueue("/sync/history", jsonAnswer("[]").header("X-Pagination-Page-Count", "3"));
    rig.server.enqueue("/sync/history", jsonAnswer("{}", 500));
    // Kept to show the failed run does not count as a sync.
    const std::int64_t lastSync = rig.engine().state().lastSyncAtMs;
    rig.advance(1s);
    rig.service->syncNow(QStringLiteral("button"));
    ASSERT_TRUE(rig.waitForRunEnd());
    EXPECT_EQ(rig.requestsTo("/sync/history"), 2u);
    EXPECT_EQ(rig.engine().state().historyWatermarkMs, 0);
    EXPECT_EQ(rig.engine().state().lastSyncAtMs, lastSync);

    // The whole read moves it to the newest watch time seen.
    rig.trakt.set([](FakeTraktService& t) { t.pageSize = 100; });
    rig.service->syncNow(QStringLiteral("button"));
    ASSERT_TRUE(rig.waitForRunEnd());
    EXPECT_EQ(rig.engine().state().historyWatermarkMs, base + 25);
    EXPECT_EQ(rig.engine().state().moviesWatchedAtMs, base + 100);
}

TEST(TraktSyncHistory, AHistoryLongerThanOnePullIsReadWholeOverSeveralSyncs)
{
    SyncRig rig;
    const std::int64_t base = rig.nowMs() - 400ll * 86'400'000;
    constexpr int count = 5000;
    // Newest first; watches come in pairs sharing one second, so a pull may stop inside a pair.
    const auto watchedAt = [&](int i) { return base + std::int64_t((i + 1) / 2) * 1000; };
    rig.trakt.set([&](FakeTraktService& t) {
        t.lastActivities = {{"movies", {{"watched_at", iso(watchedAt(count))}}}};
        for (int i = count; i >= 1; --i)
            t.history.push_back(movieItem(("tt" + std::to_string(i)).c_str(), i, iso(watchedAt(i))));
    });
    // Storing thousands of watches takes the progress store a while.
    const auto runEnds = [&] { return waitUntil([&] { return !rig.engine().isSyncing(); }, 120s); };
    const auto found = [&] {
        int n = 0;
        for (int i = 1; i <= count; ++i) n += rig.progress->get(QStringLiteral("tt%1").arg(i)) ? 1 : 0;
        return n;
    };

    // Counts entriesChanged emissions across the first run.
    QSignalSpy changes(rig.progress.get(), &ProgressRepository::entriesChanged);
    rig.linkAndActivate();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(rig.requestsTo("/sync/history"), 20u);
    // 20 pages of 100 store 2000 films.
    EXPECT_EQ(found(), 2000);
    // Each stored watch told the views, and wrote the whole store, once per page, not per watch.
    EXPECT_LE(changes.count(), 25);
    EXPECT_EQ(rig.engine().state().historyWatermarkMs, 0);
    EXPECT_EQ(storedState(rig).historyReadEndMs, watchedAt(count)) << "the read's span is kept";
    EXPECT_EQ(storedState(rig).historyReadNextPage, 21) << "and how far it got";

    // A watch made meanwhile is newer than everything read so far.
    rig.trakt.set([&](FakeTraktService& t) {
        // Puts a watch 60 s newer than the span's end at the head of history and moves
        // lastActivities to match.
        t.history.insert(t.history.begin(), movieItem("tt9999", 9999, iso(watchedAt(count) + 60'000)));
        t.lastActivities = {{"movies", {{"watched_at", iso(watchedAt(count) + 60'000)}}}};
    });
    int syncs = 1;
    // Syncs until every film is stored, at most six runs in all.
    while (found() < count && syncs < 6) {
        rig.server.clearRequests();
        rig.advance(1s);
        rig.service->syncNow(QStringLiteral("button"));
        ASSERT_TRUE(runEnds());
        ++syncs;
        EXPECT_LE(rig.requestsTo("/sync/history"), 20u) << "sync " << syncs;
        const auto requests = rig.server.requests("/sync/history");
        ASSERT_FALSE(requests.empty()) << "sync " << syncs;
        // Each later run continues the stored span with an end_at and a page past 1.
        EXPECT_NE(requests.front().query.find("end_at="), std::string::npos) << "sync " << syncs << " reads on";
        EXPECT_EQ(requests.front().query.find("page=1&"), std::string::npos) << "sync " << syncs;
    }
    EXPECT_EQ(found(), count);
    EXPECT_EQ(syncs, 3) << "5,000 watches of 100 a page: 20 pages, 20 more, the rest";
    // Pages 39 to 50 of the span, then the watches made since, from the watermark.
    EXPECT_EQ(rig.requestsTo("/sync/history"), 13u);
    EXPECT_TRUE(rig.progress->get(QStringLiteral("tt9999")));
    // Once the span is read whole, its end and page reset to 0 and the watermark moves to the
    // newest watch.
    EXPECT_EQ(rig.engine().state().historyWatermarkMs, watchedAt(count) + 60'000);
    EXPECT_EQ(rig.engine().state().historyReadEndMs, 0);
    EXPECT_EQ(storedState(rig).historyReadNextPage, 0);

    // Read whole: the next sync asks for no history.
    rig.server.clearRequests();
    rig.advance(1s);
    rig.service->syncNow(QStringLiteral("button"));
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(rig.requestsTo("/sync/history"), 0u);
}

TEST(TraktSyncHistory, APullOfWatchesAllAtOneTimeReadsOnToTheOlderOnes)
{
    SyncRig rig;
    const std::int64_t at = rig.nowMs() - 86'400'000;
    rig.trakt.set([&](FakeTraktService& t) {
        // One item per page: 25 watches at one instant outnumber a 20-page pull, and 5 older ones
        // follow.
        t.pageSize = 1;
        t.lastActivities = {{"movies", {{"watched_at", iso(at)}}}};
        // 25 watches marked at one moment over 5 older ones: more than one pull holds.
        for (int i = 30; i >= 1; --i)
            t.history.push_back(movieItem(("tt" + std::to_string(i)).c_str(), i, iso(i > 5 ? at : at - 5000 + i)));
    });
    rig.linkAndActivate();
    // Items run tt30 down, so the first pull stops at tt11 and tt10 is not yet stored.
    EXPECT_FALSE(rig.progress->get(QStringLiteral("tt10")));
    // Two more syncs finish the read; afterwards every film is stored, the span is cleared, and
    // the watermark is the shared instant.
    for (int sync = 0; sync < 2; ++sync) {
        rig.advance(1s);
        rig.service->syncNow(QStringLiteral("button"));
        ASSERT_TRUE(rig.waitForRunEnd());
    }
    for (int i = 1; i <= 30; ++i) EXPECT_TRUE(rig.progress->get(QStringLiteral("tt%1").arg(i))) << i;
    EXPECT_EQ(rig.engine().state().historyReadEndMs, 0);
    EXPECT_EQ(rig.engine().state().historyWatermarkMs, at);
}

TEST(TraktSyncRun, ResultsAfterAProfileSwitchAreDropped)
{
    SyncRig rig;
    rig.trakt.set([](FakeTraktService& t) {
        t.lastActivities = {{"movies", {{"watched_at", "2025-12-01T00:00:00Z"}}}};
        t.history = {movieItem("tt1", 1, "2025-12-01T00:00:00Z")};
    });
    auto gate = std::make_shared<HttpGate>();
    // The first history answer stalls before its head until the gate opens, holding the run in
    // mid-request.
    rig.server.enqueue(
        "/sync/history",
        jsonAnswer(J::array({movieItem("tt1", 1, "2025-12-01T00:00:00Z")}).dump()).stallBeforeHead(gate));
    run(rig.secrets->write(TraktAuth::secretKey(QStringLiteral("p1")),
                           TraktTokenBlob{QStringLiteral("T"), QStringLiteral("R"), rig.nowMs() + 90ll * 86'400'000,
                                          QString(), rig.nowMs()}
                               .encode()));
    run(rig.service->activateProfile(QStringLiteral("p1")));
    ASSERT_TRUE(rig.server.waitForRequests("/sync/history", 1));

    // Switching to p2 while that request is stalled ends the running sync at once.
    run(rig.service->activateProfile(QStringLiteral("p2")));
    EXPECT_FALSE(rig.engine().isSyncing());
    // When the stalled answer arrives afterwards none of it lands: no tt1, p2's state stays
    // default and unwritten, and p1's stored mark stays 0.
    gate->open();
    spinFor(150ms);
    EXPECT_FALSE(rig.progress->get(QStringLiteral("tt1")));
    EXPECT_EQ(rig.engine().profileID(), QStringLiteral("p2"));
    EXPECT_EQ(rig.engine().state(), TraktSyncState{});
    EXPECT_EQ(storedState(rig).moviesWatchedAtMs, 0);
    EXPECT_FALSE(rig.defaults->contains(TraktSyncEngine::stateKey(QStringLiteral("p2"))));
    EXPECT_FALSE(rig.service->isSyncing());
}

TEST(TraktSyncPull, LocalKnowledgeWins)
{
    SyncRig rig;
    const std::int64_t w = rig.nowMs() - 3'600'000;
    TraktSyncState crafted;
    // Tombstones at the pull time w and one ms earlier show which side wins a tie.
    crafted.historyTombstones = {{QStringLiteral("tt1"), w}, {QStringLiteral("tt2"), w - 1}};
    crafted.playbackTombstones = TraktSyncState::Tombstones{{QStringLiteral("tt5"), w}, {QStringLiteral("tt6"), w - 1}};
    crafted.lastFullWatchlistSyncAtMs = w;
    crafted.watchlistTombstones = {{QStringLiteral("tt13"), w}};
    rig.defaults->setData(TraktSyncEngine::stateKey(QStringLiteral("p1")), crafted.encode());

    // tt3 is unfinished locally and older than the remote watch; tt4 is already completed with an
    // old updatedAt.
    auto local = film(QStringLiteral("tt3"), QStringLiteral("3"), 40, false);
    local.updatedAt = w - 10;
    rig.progress->upsertRemote(local);
    auto done = film(QStringLiteral("tt4"), std::nullopt, 10, true);
    done.updatedAt = 5;
    rig.progress->upsertRemote(done);
    WatchlistEntry before;
    before.imdbId = QStringLiteral("tt11");
    before.type = QStringLiteral("movie");
    before.addedAt = w - 1;
    // tt11 was added before the last full watchlist sync at w, tt12 exactly at it.
    rig.watchlist->upsertRemote(before);
    WatchlistEntry atPull = before;
    atPull.imdbId = QStringLiteral("tt12");
    atPull.addedAt = w;
    rig.watchlist->upsertRemote(atPull);

    const std::string W = iso(w);
    rig.trakt.set([&](FakeTraktService& t) {
        t.lastActivities = {{"movies", {{"watched_at", W}, {"paused_at", W}}}, {"watchlist", {{"updated_at", W}}}};
        t.history = {movieItem("tt1", 1, W), movieItem("tt2", 2, W), movieItem("tt3", 3, W), movieItem("tt4", 4, W)};
        auto pause = [&](const char* imdb, std::int64_t tmdb, double pct) {
            return J{{"id", tmdb},
                     {"progress", pct},
                     {"paused_at", W},
                     {"type", "movie"},
                     {"movie", {{"title", "Trakt title"}, {"runtime", 10}, {"ids", {{"imdb", imdb}, {"tmdb", tmdb}}}}}};
        };
        // Playback: tt5 has a tombstone at w, tt6's is older and its 130 % goes past the runtime,
        // tt7 is at 0 %.
        t.playback = J::array({pause("tt5", 5, 25), pause("tt6", 404, 130), pause("tt7", 7, 0)});
        // Watchlist: tt14 is new, tt13 has a local tombstone, and a season entry is listed too.
        t.watchlist = J::array({{{"listed_at", W},
                                 {"type", "movie"},
                                 {"movie", {{"title", "New"}, {"ids", {{"imdb", "tt14"}, {"tmdb", 14}}}}}},
                                {{"listed_at", W}, {"type", "movie"}, {"movie", {{"ids", {{"imdb", "tt13"}}}}}},
                                {{"type", "season"}, {"season", {{"ids", {{"tmdb", 99}}}}}}});
    });
    rig.linkAndActivate();

    EXPECT_FALSE(rig.progress->get(QStringLiteral("tt1"))); // tombstone at W wins
    EXPECT_TRUE(rig.progress->get(QStringLiteral("tt2")));  // tombstone older
    // A remote watch completes the unfinished local entry, keeps its progress and stamps it with
    // the watch time.
    const auto upgraded = *rig.progress->get(QStringLiteral("tt3"));
    EXPECT_TRUE(upgraded.completed.value_or(false));
    EXPECT_EQ(upgraded.updatedAt, w);
    EXPECT_EQ(upgraded.progress, 40);
    EXPECT_EQ(rig.progress->get(QStringLiteral("tt4"))->updatedAt, 5); // completed stays as it is
    EXPECT_FALSE(rig.progress->get(QStringLiteral("tt5")));
    const auto resumed = *rig.progress->get(QStringLiteral("tt6"));
    EXPECT_EQ(resumed.progress, 600);                        // 130 % clamped to the runtime
    EXPECT_EQ(resumed.title, QStringLiteral("Trakt title")); // enrichment failed: kept
    EXPECT_FALSE(rig.progress->get(QStringLiteral("tt7")));  // 0 % is no resume point

    const auto& list = rig.watchlist->entries();
    EXPECT_FALSE(list.contains(QStringLiteral("tt11"))); // there at the last pull, gone remotely
    EXPECT_TRUE(list.contains(QStringLiteral("tt12")));  // added at the last pull's time
    EXPECT_FALSE(list.contains(QStringLiteral("tt13"))); // removed locally since
    ASSERT_TRUE(list.contains(QStringLiteral("tt14")));
    EXPECT_EQ(list.at(QStringLiteral("tt14")).title, QStringLiteral("فيلم 14"));
    // Only tt12 and tt14 remain; the season entry adds nothing.
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(rig.engine().state().pendingOps.empty()); // nothing pulled is queued back
}

TEST(TraktService, GatesWipesAndUnconfiguredClient)
{
    SyncRig rig;
    rig.linkAndActivate();
    rig.progress->save(film(QStringLiteral("tt1"), std::nullopt, 100, true));
    ASSERT_TRUE(rig.defaults->contains(TraktSyncEngine::stateKey(QStringLiteral("p1"))));
    // wipeProfile removes the stored state, unlinks and deletes the secret; ten seconds later
    // nothing has written the state back.
    rig.service->wipeProfile(QStringLiteral("p1"));
    spinFor(50ms);
    EXPECT_FALSE(rig.defaults->contains(TraktSyncEngine::stateKey(QStringLiteral("p1"))));
    EXPECT_FALSE(rig.service->auth().state().isLinked());
    EXPECT_FALSE(run(rig.secrets->read(TraktAuth::secretKey(QStringLiteral("p1"))))->value->has_value());
    rig.advance(10s);
    EXPECT_FALSE(rig.defaults->contains(TraktSyncEngine::stateKey(QStringLiteral("p1"))));

    // No client secret: nothing is activated or synced, even with stored tokens.
    plat::MemoryCloudStore cloud;
    // The client secret member is empty, and the service points at the fake server.
    TraktService::Config config{QString::fromLatin1(TraktRig::clientId), QString(), {}};
    config.environment.baseUrl = QString::fromStdString(rig.server.origin());
    TraktService bare(config, *rig.secrets, *rig.defaults, rig.scheduler);
    // Some token bytes are stored, yet activation only records p3 and sends no request.
    run(rig.secrets->write(TraktAuth::secretKey(QStringLiteral("p3")), QByteArray("{}")));
    rig.server.clearRequests();
    run(bare.activateProfile(QStringLiteral("p3")));
    bare.appDidForeground();
    bare.syncNow(QStringLiteral("button"));
    spinFor(50ms);
    EXPECT_EQ(bare.activeProfileID(), QStringLiteral("p3"));
    EXPECT_TRUE(rig.server.requests().empty());
}

TEST(TraktSyncRun, RefusedBatchIsResentOnceAndAFailedBatchKeepsTheQueue)
{
    SyncRig rig;
    rig.linkAndActivate();
    // A token refresh is served, and the first history push answers 401.
    rig.server.serve("/oauth/token", jsonAnswer(tokenJson("SECOND-TOKEN", "R2", 7776000, 1'767'225'600)));
    rig.server.enqueue("/sync/history", jsonAnswer("{}", 401));
    rig.progress->save(film(QStringLiteral("tt1"), std::nullopt, 100, true));
    WatchlistEntry listed;
    listed.imdbId = QStringLiteral("tt2");
    listed.type = QStringLiteral("movie");
    // toggle queues a watchlist add beside the history add, so the run sends two batches.
    rig.watchlist->toggle(listed);
    rig.server.clearRequests();
    rig.advance(5s);
    ASSERT_TRUE(rig.server.waitForRequests("/sync/watchlist", 1));
    ASSERT_TRUE(rig.waitForRunEnd());
    const auto history = rig.server.requests("/sync/history");
    ASSERT_EQ(history.size(), 2u);
    // The first push uses the rig's token, the resent one the refreshed token, from a single
    // refresh.
    EXPECT_EQ(history[0].header("Authorization"), "Bearer SYNC-TOKEN");
    EXPECT_EQ(history[1].header("Authorization"), "Bearer SECOND-TOKEN");
    EXPECT_EQ(rig.requestsTo("/oauth/token"), 1u);
    // The later batches of the run keep the run's token.
    EXPECT_EQ(rig.server.requests("/sync/watchlist").at(0).header("Authorization"), "Bearer SYNC-TOKEN");
    EXPECT_TRUE(rig.engine().state().pendingOps.empty());

    // The removal batch fails after the add batch went through: the whole queue stays.
    rig.progress->save(film(QStringLiteral("tt3"), std::nullopt, 100, true));
    rig.progress->save(film(QStringLiteral("tt4"), std::nullopt, 100, true));
    rig.progress->remove(QStringLiteral("tt4"));
    rig.server.enqueue("/sync/history/remove", jsonAnswer("{}", 500));
    rig.server.clearRequests();
    const std::int64_t lastSync = rig.engine().state().lastSyncAtMs;
    rig.advance(5s);
    ASSERT_TRUE(rig.server.waitForRequests("/sync/history/remove", 1));
    ASSERT_TRUE(rig.waitForRunEnd());
    EXPECT_EQ(rig.engine().state().pendingOps.size(), 2u);
    // The failed run keeps lastSyncAtMs and reports false.
    EXPECT_EQ(rig.engine().state().lastSyncAtMs, lastSync);
    EXPECT_EQ(rig.statuses.back().first, false);
    rig.server.clearRequests();
    rig.service->syncNow(QStringLiteral("button"));
    ASSERT_TRUE(rig.waitForRunEnd());
    // The next run sends the add batch again, as the queue was kept whole, and this time empties
    // it.
    EXPECT_EQ(rig.requestsTo("/sync/history"), 1u); // sent again
    EXPECT_TRUE(rig.engine().state().pendingOps.empty());
}
