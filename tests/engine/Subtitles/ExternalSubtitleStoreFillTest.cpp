/*
 * Runs ExternalSubtitleStoreFill against a local HTTP server and fixture files. Each job pairs a
 * URL with two callbacks: one appends parsed cues to a Store, the other marks it finished. start()
 * runs the jobs with short reader timings, and waitFinished() blocks until the run ends.
 */
#include "engine/Subtitles/ExternalSubtitleStoreFill.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace brisen;
using namespace std::chrono_literals;

namespace {

struct Store {
    std::mutex mutex;
    std::vector<SubtitleCue> cues;
    bool finished = false;
};

// The empty braces leave the job's second field at its default; both callbacks take the store's
// mutex before touching it.
ExternalSubtitleStoreFill::Job job(const std::string& url, Store& store)
{
    return {url,
            {},
            [&store](const std::vector<SubtitleCue>& cues) {
                std::lock_guard lock(store.mutex);
                store.cues.insert(store.cues.end(), cues.begin(), cues.end());
            },
            [&store] {
                std::lock_guard lock(store.mutex);
                store.finished = true;
            }};
}

// Cue k runs from k seconds to k + 0.5 s, with its time split into hours, minutes and seconds, so
// 4000 cues get distinct times.
std::string longSrt(int count)
{
    std::string srt;
    for (int k = 0; k < count; ++k) {
        char line[96];
        std::snprintf(line, sizeof line, "%d\n%02d:%02d:%02d,000 --> %02d:%02d:%02d,500\ncue %d\n\n", k + 1, k / 3600,
                      (k / 60) % 60, k % 60, k / 3600, (k / 60) % 60, k % 60, k);
        srt += line;
    }
    return srt;
}

// Shrinks the reader's waits, back-off and retry delays so that failing and stalled requests give
// up within the test's time.
SubtitleDecoder::Options fast()
{
    SubtitleDecoder::Options o;
    o.readerTimings.openWait = 2s;
    o.readerTimings.stallWait = 300ms;
    o.readerTimings.pollSlice = 10ms;
    o.readerTimings.backoffUnit = 5ms;
    o.readerTimings.backoffCap = 40ms;
    o.readerTimings.chunkRetryBase = 5ms;
    return o;
}

} // namespace

// Only a file read to its end makes a finished store: a file cut by a failing server keeps its
// store unfinished (what arrived stays), and the jobs after it still run.
TEST(ExternalSubtitleStoreFill, OnlyWholeFilesMarkTheirStoreFinished)
{
    vezl::test::EngineLogCapture log;
    const std::string srt = longSrt(4000);
    vezl::test::TestHttpServer server;
    // A first request, or one asking from byte 0, gets the file cut after half its bytes; a resume
    // from any later offset gets a 500, so the file can never be finished.
    server.handle("/cut.srt", [srt](const vezl::test::HttpRequestRecord& request) {
        const auto range = request.range();
        if (!range || range->first.value_or(0) == 0) return vezl::test::HttpAnswer::bytes(srt).cutAfter(srt.size() / 2);
        return vezl::test::HttpAnswer::status(500);
    });
    server.serve("/whole.srt", vezl::test::HttpAnswer::bytes(srt));
    // missing.srt is not served, so its request fails.
    Store cut, missing, whole, local;
    auto fill = ExternalSubtitleStoreFill::start(
        {job(server.url("/cut.srt?token=secret"), cut), job(server.url("/missing.srt"), missing),
         job(server.url("/whole.srt"), whole), job(vezl::test::mediaFixture("subtitles.vtt").string(), local)},
        fast());
    fill->waitFinished();
    // The cut store keeps what arrived but is not finished, and the later jobs still complete.
    EXPECT_FALSE(cut.finished);
    EXPECT_LT(cut.cues.size(), 4000u);
    EXPECT_FALSE(missing.finished);
    EXPECT_TRUE(whole.finished);
    EXPECT_EQ(whole.cues.size(), 4000u);
    EXPECT_TRUE(local.finished);
    EXPECT_EQ(local.cues.size(), 3u);
    // The log names the file without its query string.
    EXPECT_TRUE(log.has("[BrisenEngine] external native store fill failed: cut.srt")) << "no query in the log";
    EXPECT_TRUE(log.has("[BrisenEngine] external native store fill failed: missing.srt"));
}

TEST(ExternalSubtitleStoreFill, ACancelledFillLeavesItsStoresUnfinished)
{
    vezl::test::TestHttpServer server;
    auto gate = std::make_shared<vezl::test::HttpGate>();
    // The gate holds the response before its head until opened, so the first job is still waiting
    // when cancel() runs.
    server.serve("/slow.srt", vezl::test::HttpAnswer::bytes(longSrt(10)).stallBeforeHead(gate));
    Store slow, next;
    auto fill = ExternalSubtitleStoreFill::start(
        {job(server.url("/slow.srt"), slow), job(vezl::test::mediaFixture("subtitles.srt").string(), next)}, fast());
    std::this_thread::sleep_for(50ms);
    fill->cancel();
    fill->waitFinished();
    // Opened only after the fill has ended, so the stalled request cannot finish the job.
    gate->open();
    EXPECT_FALSE(slow.finished);
    EXPECT_FALSE(next.finished) << "no job starts after the cancel";
}
