/*
 * Tests the engine log's two outlets: every emitted line goes to the installed sink with its
 * category and level, while only info lines go, unchanged, to the optional handler. setSink
 * returns the sink it replaced, so the fixture installs a recording sink, clears the handler, and
 * puts both back in TearDown, leaving the process-wide log as it was for the next test. The
 * threaded tests pin three things: the handler runs outside the log's lock, replacing it waits for
 * calls still running, and no line is lost when several threads log at once.
 */
#include "engine/Diagnostics/EngineLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using brisen::EngineLog;
using Category = EngineLog::Category;
using Level = EngineLog::Level;

namespace {

// Stores every line under a mutex, since emit may reach the sink from several threads at once; the
// last test uses four.
class RecordingSink final : public EngineLog::Sink {
public:
    void write(Category category, Level level, const std::string& message) override
    {
        std::lock_guard guard(lock);
        lines.emplace_back(category, level, message);
    }
    std::mutex lock;
    std::vector<std::tuple<Category, Level, std::string>> lines;
};

// Captures the system-log side and the handler for one test, restoring both afterwards.
class EngineLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sink = std::make_shared<RecordingSink>();
        // Keeping the sink that was replaced lets TearDown restore it; otherwise later tests would
        // still write into this recorder.
        previousSink = EngineLog::setSink(sink);
        // A handler left by another test would otherwise see this test's lines.
        EngineLog::setHandler(nullptr);
    }
    void TearDown() override
    {
        EngineLog::setHandler(nullptr);
        EngineLog::setSink(previousSink);
    }
    std::shared_ptr<RecordingSink> sink;
    std::shared_ptr<EngineLog::Sink> previousSink;
};

} // namespace

TEST(EngineLogCategory, RawValuesInOrder)
{
    // The order of the categories and their raw strings are fixed; both directions of the mapping
    // are checked entry by entry.
    const std::vector<std::string> raw{"engine",     "ffmpeg",       "session",     "muxer", "demux",
                                       "hls.server", "audio.bridge", "sw.playback", "scrub"};
    ASSERT_EQ(EngineLog::allCategories.size(), raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(EngineLog::toRaw(EngineLog::allCategories[i]), raw[i]);
        EXPECT_EQ(EngineLog::categoryFromRaw(raw[i]), EngineLog::allCategories[i]);
    }
    // Raw names must match exactly: a different case, an underscore in place of the dot, a
    // trailing space or an empty string give no category.
    for (const char* bad : {"hlsServer", "HLS.server", "sw_playback", "", "engine "})
        EXPECT_FALSE(EngineLog::categoryFromRaw(bad).has_value()) << bad;
}

TEST_F(EngineLogTest, WithoutHandlerOnlyTheSystemLogSeesLines)
{
    // emit with only a message defaults to the engine category at info level.
    EngineLog::emit("[Test] plain");
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_EQ(sink->lines[0], std::make_tuple(Category::engine, Level::info, std::string("[Test] plain")));
}

TEST_F(EngineLogTest, InfoReachesHandlerOnceUnchangedAndVerboseNever)
{
    std::vector<std::string> seen;
    EngineLog::setHandler([&](const std::string& line) { seen.push_back(line); });

    // Whitespace and the trailing newline survive: the handler gets the text exactly as emitted.
    EngineLog::emit("[Demux] opened  \t with spaces\n", Category::demux);
    EngineLog::emit("[Demux] detail", Category::demux, Level::verbose);
    EngineLog::emit("[Scrub] frame", Category::scrub, Level::info);

    EXPECT_EQ(seen, (std::vector<std::string>{"[Demux] opened  \t with spaces\n", "[Scrub] frame"}));
    // The sink got all three lines in emit order, the verbose one included.
    ASSERT_EQ(sink->lines.size(), 3u);
    EXPECT_EQ(std::get<1>(sink->lines[1]), Level::verbose);
    EXPECT_EQ(std::get<0>(sink->lines[1]), Category::demux);
    EXPECT_EQ(std::get<0>(sink->lines[2]), Category::scrub);
}

// The handler runs outside the log's lock: it may log again and replace itself.
TEST_F(EngineLogTest, HandlerMayLogAndReplaceItself)
{
    std::vector<std::string> seen;
    EngineLog::setHandler([&](const std::string& line) {
        seen.push_back(line);
        // This runs inside the handler, so setting a new handler and emitting again must not
        // deadlock; the inner emit already reaches the replacement.
        EngineLog::setHandler([&](const std::string& inner) { seen.push_back("second:" + inner); });
        EngineLog::emit("[Test] from handler");
    });
    EngineLog::emit("[Test] first");
    EXPECT_EQ(seen, (std::vector<std::string>{"[Test] first", "second:[Test] from handler"}));
    EXPECT_TRUE(EngineLog::handler() != nullptr);
}

// The owner of a handler may go once it replaced it: no call of it still runs on another thread.
TEST_F(EngineLogTest, ReplacingAHandlerWaitsForItsRunningCalls)
{
    // entered shows the old handler is running, release lets it return, and replaced shows that
    // setHandler came back.
    std::atomic<bool> entered{false}, release{false}, replaced{false};
    EngineLog::setHandler([&](const std::string&) {
        entered = true;
        while (!release) std::this_thread::yield();
    });
    std::thread logger([] { EngineLog::emit("[Test] slow"); });
    while (!entered) std::this_thread::yield();
    // This setHandler must block while the logger thread is still inside the old handler.
    std::thread replacer([&] {
        EngineLog::setHandler(nullptr);
        replaced = true;
    });
    // Gives the replacer time to finish if it did not wait; replaced must still be false
    // afterwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(replaced) << "the old handler is still running";
    // Once the old handler returns, the blocked setHandler completes, so both threads can be
    // joined.
    release = true;
    logger.join();
    replacer.join();
    EXPECT_TRUE(replaced);
    EXPECT_FALSE(EngineLog::handler());
}

TEST_F(EngineLogTest, LinesFromManyThreadsAllArrive)
{
    std::atomic<int> handled{0};
    EngineLog::setHandler([&](const std::string&) { handled.fetch_add(1); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                EngineLog::emit("[T" + std::to_string(t) + "] " + std::to_string(i), Category::session);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(handled.load(), 800);
    EXPECT_EQ(sink->lines.size(), 800u);
}
