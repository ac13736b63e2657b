/*
 * Tests the bridge that routes FFmpeg's av_log output into the engine log. install sets FFmpeg's
 * level and flags. Each line that passes the level arrives under the ffmpeg category and is
 * prefixed with its level name. Repeated lines are folded into a summary, invalid UTF-8 is
 * replaced and over-long text is cut. The fixture's sink only checks the category, while
 * EngineLogCapture collects the text for the asserts; the bridge's repeat state outlives each
 * test, so SetUp logs a reset line before capturing starts.
 */
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Diagnostics/FFmpegLogBridge.h"
#include "tests/support/EngineLogCapture.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

using brisen::EngineLog;
using brisen::FFmpegLogBridge;

namespace {

// Any line that arrives under another category sets the flag, which TearDown checks.
class CategorySink final : public EngineLog::Sink {
public:
    void write(EngineLog::Category category, EngineLog::Level, const std::string&) override
    {
        if (category != EngineLog::Category::ffmpeg) wrongCategory = true;
    }
    std::atomic<bool> wrongCategory{false};
};

// Installs the bridge at the warning level and collects what reaches the engine log. The
// bridge's repeat state is process-wide, so each test first logs a line of its own and only
// then starts capturing.
class FFmpegLogBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sink = std::make_shared<CategorySink>();
        previousSink = EngineLog::setSink(sink);
        FFmpegLogBridge::install(AV_LOG_WARNING);
        // A new number each time makes the reset line differ from the last one logged, so it ends
        // any run of repeats left by the previous test instead of extending it.
        static int resetCounter = 0;
        av_log(nullptr, AV_LOG_WARNING, "reset %d\n", ++resetCounter);
        // Capture starts after the reset line, so that line never shows up in captured().
        log.emplace();
    }
    void TearDown() override
    {
        // The capture ends before the old sink is put back.
        log.reset();
        EngineLog::setSink(previousSink);
        EXPECT_FALSE(sink->wrongCategory.load());
    }
    std::vector<std::string> captured() const { return log->lines(); }

    std::optional<vezl::test::EngineLogCapture> log;
    std::shared_ptr<CategorySink> sink;
    std::shared_ptr<EngineLog::Sink> previousSink;
};

} // namespace

TEST_F(FFmpegLogBridgeTest, InstallSetsLevelAndFlags)
{
    EXPECT_EQ(av_log_get_level(), AV_LOG_WARNING);
    // The bridge turns on FFmpeg's own repeat skipping and level printing.
    EXPECT_EQ(av_log_get_flags(), AV_LOG_SKIP_REPEATED | AV_LOG_PRINT_LEVEL);
    FFmpegLogBridge::install(AV_LOG_WARNING); // a second install changes nothing
    av_log(nullptr, AV_LOG_ERROR, "once\n");
    // Error sits below warning in FFmpeg's numbering, so it passes; the newline is stripped and
    // the level name is prefixed.
    EXPECT_EQ(captured(), (std::vector<std::string>{"[error] once"}));
}

TEST_F(FFmpegLogBridgeTest, RepeatsFoldIntoOneSummaryWhenADifferentLineArrives)
{
    // Trace: the first A is written and the next two are counted. B ends the run, so the summary
    // reports 2 times before B itself is written.
    for (const char* line : {"A\n", "A\n", "A\n", "B\n"}) av_log(nullptr, AV_LOG_WARNING, "%s", line);
    EXPECT_EQ(captured(),
              (std::vector<std::string>{
                  "[warning] A",
                  "Last message repeated 2 times: [warning] A",
                  "[warning] B",
              }));
}

TEST_F(FFmpegLogBridgeTest, AlternatingLinesAreNotFolded)
{
    for (const char* line : {"A\n", "B\n", "A\n"}) av_log(nullptr, AV_LOG_WARNING, "%s", line);
    EXPECT_EQ(captured(), (std::vector<std::string>{"[warning] A", "[warning] B", "[warning] A"}));
}

TEST_F(FFmpegLogBridgeTest, LevelsAboveTheInstalledOneAreDropped)
{
    // In FFmpeg's numbering a more verbose level has a larger value, so info, verbose and debug
    // all exceed warning and are dropped, while fatal passes.
    av_log(nullptr, AV_LOG_INFO, "info\n");
    av_log(nullptr, AV_LOG_VERBOSE, "verbose\n");
    av_log(nullptr, AV_LOG_DEBUG, "debug\n");
    av_log(nullptr, AV_LOG_FATAL, "fatal\n");
    EXPECT_EQ(captured(), (std::vector<std::string>{"[fatal] fatal"}));
}

// A line that arrives in fragments: the prefix is written once, and a bare newline ending it
// produces nothing and does not end a run of repeats.
TEST_F(FFmpegLogBridgeTest, BareNewlineNeitherLogsNorEndsARun)
{
    // This fragment has no newline: the level prefix goes on it, and the following fragments of
    // the same line are written bare.
    av_log(nullptr, AV_LOG_WARNING, "start");
    av_log(nullptr, AV_LOG_WARNING, "B");
    av_log(nullptr, AV_LOG_WARNING, "B");
    // The bare newline ends the line but neither logs nor closes the run of B, so C is what
    // flushes the summary.
    av_log(nullptr, AV_LOG_WARNING, "\n");
    av_log(nullptr, AV_LOG_WARNING, "C\n");
    EXPECT_EQ(captured(),
              (std::vector<std::string>{
                  "[warning] start",
                  "B",
                  "Last message repeated 1 times: B",
                  "[warning] C",
              }));
}

TEST_F(FFmpegLogBridgeTest, InvalidUTF8IsRepairedAndContextPrefixKept)
{
    // Each of the two bad bytes becomes one replacement character, and so does the cut-off
    // sequence at the end, as the expected text shows.
    av_log(nullptr, AV_LOG_WARNING, "tag \xFF\xFE ok \xE2\x82\n");
    // A bare AVClass is enough for a context: av_log takes a pointer to a struct whose first
    // member is the class pointer, hence the &ctx below.
    AVClass cls{};
    cls.class_name = "mov,mp4";
    cls.item_name = [](void*) -> const char* { return "mov,mp4"; };
    cls.version = LIBAVUTIL_VERSION_INT;
    cls.category = AV_CLASS_CATEGORY_DEMUXER;
    const AVClass* ctx = &cls;
    av_log(&ctx, AV_LOG_WARNING, "moov not found\n");
    const auto got = captured();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "[warning] tag \xEF\xBF\xBD\xEF\xBF\xBD ok \xEF\xBF\xBD");
    // The context prefix holds the object's address, which varies from run to run, so only its
    // start and the message are searched for.
    EXPECT_NE(got[1].find("[mov,mp4 @ 0x"), std::string::npos) << got[1];
    EXPECT_NE(got[1].find("[warning] moov not found"), std::string::npos) << got[1];
}

TEST_F(FFmpegLogBridgeTest, LongLinesAreCutNotOverflowed)
{
    const std::string longText(5000, 'x');
    // 5000 characters pass through a line of fixed size, so the result is cut to between 900 and
    // 1024 bytes.
    av_log(nullptr, AV_LOG_WARNING, "%s\n", longText.c_str());
    const auto got = captured();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_LT(got[0].size(), 1024u);
    EXPECT_GT(got[0].size(), 900u);
}
