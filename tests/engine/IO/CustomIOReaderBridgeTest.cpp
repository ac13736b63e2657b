/*
 * Tests CustomIOReaderBridge, which exposes an IOReader to FFmpeg as an AVIOContext through static
 * read and seek callbacks, and tests AVIOReaderError's descriptions and equality. The media tests
 * open a demuxer over the bridge's context and compare packet counts with FFmpeg opening the same
 * file by path. The unit tests call the callbacks directly with ScriptedReader, whose public flags
 * script failures, zero reads, failing seeks and reads that block until cancelled. The order
 * exercised is open, then markClosed to cancel the reader and refuse later callbacks, then close
 * to free the context. Throughout, the bridge is shown never to call the reader's own close.
 */
#include "engine/IO/AVIOReaderError.h"
#include "engine/IO/CustomIOReaderBridge.h"
#include "engine/IO/DataIOReader.h"
#include "engine/IO/FileIOReader.h"
#include "tests/support/DiscFixtures.h"
#include "tests/support/FFmpegPackets.h"
#include "tests/support/MediaFixtures.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

using namespace brisen;
using vezl::test::countPackets;
using vezl::test::DiscFixtures::readFile;

namespace {

// A reader with scripted misbehaviour that records what reached it.
class ScriptedReader final : public IOReader {
public:
    // Bytes are served by an inner DataIOReader, and the scripted behaviour is applied around it.
    explicit ScriptedReader(std::vector<uint8_t> data)
        : inner_(std::move(data))
    {
    }

    int32_t read(uint8_t* buffer, int32_t size) override
    {
        // The count is taken on entry, so blocked or failing reads are counted too.
        ++reads;
        // A blocking read announces that it is parked, then waits until cancel is called and
        // returns -5.
        if (blockReads) {
            std::unique_lock lock(mutex_);
            blocked = true;
            blockedCv_.notify_all();
            wake_.wait(lock, [&] { return cancelled; });
            return -5;
        }
        // Once delivered reaches failAfterBytes, every read returns readError. With 0 the first
        // read fails, and -1 turns the check off.
        if (failAfterBytes >= 0 && delivered >= failAfterBytes) return readError;
        // The read answers 0 without advancing, which the bridge must report to FFmpeg as end of
        // file.
        if (zeroReads) return 0;
        const int32_t n = inner_.read(buffer, size);
        // Only bytes actually handed out count toward failAfterBytes.
        if (n > 0) delivered += n;
        return n;
    }
    int64_t seek(int64_t offset, int32_t whence) override
    {
        ++seeks;
        // The whence is recorded before any failure or forwarding, so tests can see what the
        // bridge passed on.
        lastWhences.insert(whence);
        if (failSeeks) return -1;
        return inner_.seek(offset, whence);
    }
    void close() override { ++closes; }
    // The bridge's markClosed calls this. The flag is set under the mutex the blocked read waits
    // on, so the wake-up cannot be missed.
    void cancel() override
    {
        std::lock_guard lock(mutex_);
        cancelled = true;
        wake_.notify_all();
    }
    // A test can wait here until another thread is parked inside read before acting.
    void waitUntilBlocked()
    {
        std::unique_lock lock(mutex_);
        blockedCv_.wait(lock, [&] { return blocked; });
    }

    // These counters are atomic because reads can run on a thread other than the test's.
    std::atomic<int> reads{0}, seeks{0}, closes{0};
    std::unordered_set<int32_t> lastWhences;
    bool failSeeks = false;
    bool zeroReads = false;
    bool blockReads = false;
    int64_t failAfterBytes = -1;
    int32_t readError = -1;
    int64_t delivered = 0;
    bool cancelled = false;
    bool blocked = false;

private:
    DataIOReader inner_;
    std::mutex mutex_;
    std::condition_variable wake_, blockedCv_;
};

struct FormatContextClose {
    // With AVFMT_FLAG_CUSTOM_IO set, avformat_close_input frees the format context but leaves pb
    // alone, so the bridge keeps owning its AVIOContext.
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextClose>;

// Opens a demuxer over the bridge's context the way the engine does: the context is the
// format context's pb, so FFmpeg opens no URL itself.
int openOverBridge(CustomIOReaderBridge& bridge, FormatContextPtr& out, const char* formatHint = nullptr)
{
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return AVERROR(ENOMEM);
    ctx->pb = bridge.context();
    // The flag marks pb as the caller's, so closing the input neither closes nor frees it.
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Without a hint, FFmpeg probes the first bytes to choose a demuxer.
    const AVInputFormat* fmt = formatHint ? av_find_input_format(formatHint) : nullptr;
    const int rc = avformat_open_input(&ctx, nullptr, fmt, nullptr);
    if (rc < 0) return rc; // avformat_open_input frees the context on failure
    out.reset(ctx);
    // A negative stream-info result means the input opened but its streams could not be read.
    return avformat_find_stream_info(ctx, nullptr);
}

// Real media from the shared fixture cache: 3 s of H.264 + AAC, as MP4 with the moov at the end
// and as MPEG-TS.
class CustomIOReaderBridgeMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        mp4Path = vezl::test::mediaFixture("h264-aac.mp4").string();
        tsPath = vezl::test::mediaFixture("h264-aac.ts").string();
    }

    // Packets FFmpeg reads when it opens the file by path, for comparison.
    // With `seekBackAfter`, the count of a second pass after seeking back to 0.
    static int64_t packetsByPath(const std::string& path, bool seekBackAfter = false)
    {
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return -1;
        FormatContextPtr ctx(raw);
        // The stream-info result is ignored, because this open only supplies a reference count.
        avformat_find_stream_info(raw, nullptr);
        const int64_t first = countPackets(raw);
        if (!seekBackAfter) return first;
        // Stream -1 with AVSEEK_FLAG_BACKWARD seeks in AV_TIME_BASE units to the last keyframe at
        // or before 0.
        if (av_seek_frame(raw, -1, 0, AVSEEK_FLAG_BACKWARD) < 0) return -1;
        return countPackets(raw);
    }

    std::string mp4Path, tsPath;
};

} // namespace

TEST_F(CustomIOReaderBridgeMedia, DemuxesAFileThroughTheBridgeAsFFmpegDoesByPath)
{
    auto reader = FileIOReader::open(mp4Path);
    ASSERT_NE(reader, nullptr);
    CustomIOReaderBridge bridge(reader);
    bridge.open();
    ASSERT_NE(bridge.context(), nullptr);
    // A regular file answers seeks, so the probe in open finds it seekable.
    EXPECT_TRUE(bridge.isSeekable());

    FormatContextPtr ctx;
    ASSERT_GE(openOverBridge(bridge, ctx), 0);
    // Two streams: H.264 video and AAC audio.
    EXPECT_EQ(ctx->nb_streams, 2u);
    EXPECT_NEAR(static_cast<double>(ctx->duration) / AV_TIME_BASE, 3.0, 0.1);
    int error = 0;
    // Stream -1 counts packets of all streams, and error is expected to stay 0, as at a clean end
    // of file.
    const int64_t packets = countPackets(ctx.get(), -1, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(packets, packetsByPath(mp4Path));
    // Requiring more than 25 packets keeps two failed reads from matching each other as equal
    // counts.
    EXPECT_GT(packets, 25);

    // Seeking back works through the reader.
    ASSERT_GE(av_seek_frame(ctx.get(), -1, 0, AVSEEK_FLAG_BACKWARD), 0);
    EXPECT_EQ(countPackets(ctx.get()), packetsByPath(mp4Path, true));

    // The demuxer is freed first because it still reads through the bridge's context.
    ctx.reset();
    // After markClosed and then close, the context is gone and the byte counter is back to 0.
    bridge.markClosed();
    bridge.close();
    EXPECT_EQ(bridge.context(), nullptr);
    EXPECT_EQ(bridge.cumulativeBytesFetched(), 0);
    uint8_t b;
    // The reader still answers a seek and a read, so the bridge left it open.
    ASSERT_EQ(reader->seek(0, IOReader::kSeekSet), 0) << "the bridge never closes the reader";
    EXPECT_EQ(reader->read(&b, 1), 1);
}

TEST_F(CustomIOReaderBridgeMedia, MemoryReaderWithFormatHint)
{
    auto reader = std::make_shared<DataIOReader>(readFile(tsPath));
    CustomIOReaderBridge bridge(reader);
    bridge.open();
    FormatContextPtr ctx;
    // The hint skips probing, and the demuxer's name confirms it was used.
    ASSERT_GE(openOverBridge(bridge, ctx, "mpegts"), 0);
    EXPECT_STREQ(ctx->iformat->name, "mpegts");
    EXPECT_EQ(countPackets(ctx.get()), packetsByPath(tsPath));
    ctx.reset();
    bridge.close();
}

// A reader that fails part-way: FFmpeg gets the reader's error, not end of file, and
// nothing crashes.
TEST_F(CustomIOReaderBridgeMedia, FailingReaderSurfacesAsAnError)
{
    auto reader = std::make_shared<ScriptedReader>(readFile(tsPath));
    // 40000 bytes let the open succeed, so AVERROR(EIO) arrives mid-demux rather than as end of
    // file.
    reader->failAfterBytes = 40000;
    reader->readError = AVERROR(EIO);
    CustomIOReaderBridge bridge(reader);
    bridge.open();
    FormatContextPtr ctx;
    ASSERT_GE(openOverBridge(bridge, ctx, "mpegts"), 0);
    int error = 0;
    countPackets(ctx.get(), -1, &error);
    EXPECT_EQ(error, AVERROR(EIO));
    ctx.reset();
    bridge.close();
}

TEST_F(CustomIOReaderBridgeMedia, ReaderFailingFromTheStartFailsTheOpen)
{
    auto reader = std::make_shared<ScriptedReader>(readFile(mp4Path));
    // The reader fails from byte 0, so even the probe gets no data.
    reader->failAfterBytes = 0;
    CustomIOReaderBridge bridge(reader);
    bridge.open();
    FormatContextPtr ctx;
    EXPECT_LT(openOverBridge(bridge, ctx), 0);
    bridge.close();
}

TEST(CustomIOReaderBridge, ReadCallbackMapsResults)
{
    auto reader = std::make_shared<ScriptedReader>(std::vector<uint8_t>{1, 2, 3});
    CustomIOReaderBridge bridge(reader);
    bridge.open();
    uint8_t buf[8];
    // The reader holds 3 bytes, so an 8-byte read returns 3 and the next gets 0 from the reader.
    EXPECT_EQ(CustomIOReaderBridge::customBridgeReadCallback(&bridge, buf, 8), 3);
    EXPECT_EQ(CustomIOReaderBridge::customBridgeReadCallback(&bridge, buf, 8), AVERROR_EOF) << "0 becomes end of file";
    // delivered is already 3, which is at least 0, so from here each read returns readError, which
    // starts at -1.
    reader->failAfterBytes = 0;
    EXPECT_EQ(CustomIOReaderBridge::customBridgeReadCallback(&bridge, buf, 8), -1) << "-1 passes through";
    reader->readError = -1234;
    EXPECT_EQ(CustomIOReaderBridge::customBridgeReadCallback(&bridge, buf, 8), -1234);
    // A null opaque or a null buffer is refused with -1 before the reader is reached.
    EXPECT_EQ(CustomIOReaderBridge::customBridgeReadCallback(nullptr, buf, 8), -1);
    EXPECT_EQ(CustomIOReaderBridge::customBridgeReadCallback(&bridge, nullptr, 8), -1);

    // AVSEEK_SIZE asks for the total size, 3. AVSEEK_FORCE reaches DataIOReader unchanged, and it
    // answers -1.
    EXPECT_EQ(CustomIOReaderBridge::customBridgeSeekCallback(&bridge, 0, AVSEEK_SIZE), 3);
    EXPECT_EQ(CustomIOReaderBridge::customBridgeSeekCallback(&bridge, 0, AVSEEK_FORCE), -1);
    EXPECT_TRUE(reader->lastWhences.count(AVSEEK_SIZE)) << "whence reaches the reader unchanged";
    EXPECT_TRUE(reader->lastWhences.count(AVSEEK_FORCE));
    EXPECT_EQ(CustomIOReaderBridge::customBridgeSeekCallback(nullptr, 0, SEEK_SET), -1);
    bridge.close();
}

TEST(CustomIOReaderBridge, ReaderAnsweringZeroIsEndOfFileForFFmpeg)
{
    auto reader = std::make_shared<ScriptedReader>(std::vector<uint8_t>{});
    reader->zeroReads = true;
    CustomIOReaderBridge bridge(reader);
    bridge.open();
    uint8_t buf[16];
    // The callback yields no bytes, so avio_read reports AVERROR_EOF and sets the context's
    // end-of-file flag.
    EXPECT_EQ(avio_read(bridge.context(), buf, sizeof buf), AVERROR_EOF);
    EXPECT_TRUE(avio_feof(bridge.context()));
    EXPECT_EQ(bridge.context()->error, 0) << "end of file is not an error";
    bridge.close();
}

TEST(CustomIOReaderBridge, UnseekableReaderStillOpens)
{
    auto reader = std::make_shared<ScriptedReader>(std::vector<uint8_t>{1, 2});
    reader->failSeeks = true;
    CustomIOReaderBridge bridge(reader);
    // Before open nothing has probed, so the bridge reports seekable.
    EXPECT_TRUE(bridge.isSeekable()) << "seekable until the probe says otherwise";
    // Open's seek fails, so the bridge records the reader as unseekable but still builds its
    // context.
    bridge.open();
    EXPECT_FALSE(bridge.isSeekable());
    EXPECT_NE(bridge.context(), nullptr);
    bridge.close();
}

TEST(CustomIOReaderBridge, OpenRewindsTheReader)
{
    auto reader = std::make_shared<DataIOReader>(std::vector<uint8_t>{9, 8, 7});
    uint8_t b;
    // One byte read leaves the position at 1, so a 0 afterwards shows that open seeked back.
    ASSERT_EQ(reader->read(&b, 1), 1);
    CustomIOReaderBridge bridge(reader);
    bridge.open();
    // A SEEK_CUR seek by 0 reports the current position without moving it.
    EXPECT_EQ(reader->seek(0, SEEK_CUR), 0);
    bridge.close();
}

TEST(CustomIOReaderBridge, AfterMarkClosedNothingReachesTheReader)
{
    auto reader = std::make_shared<ScriptedReader>(std::vector<uint8_t>(100, 1));
    CustomIOReaderBridge bridge(reader);
    bridge.open();
    // The counts are taken after open, since open itself seeks the reader.
    const int readsBefore = reader->reads.load();
    const int seeksBefore = reader->seeks.load();
    // markClosed cancels the reader at once, and later callbacks fail without reaching it.
    bridge.markClosed();
    EXPECT_TRUE(reader->cancelled);
    uint8_t buf[8];
    EXPECT_EQ(CustomIOReaderBridge::customBridgeReadCallback(&bridge, buf, 8), -1);
    EXPECT_EQ(CustomIOReaderBridge::customBridgeSeekCallback(&bridge, 0, SEEK_SET), -1);
    EXPECT_EQ(CustomIOReaderBridge::customBridgeSeekCallback(&bridge, 0, AVSEEK_SIZE), -1);
    EXPECT_EQ(reader->reads.load(), readsBefore);
    EXPECT_EQ(reader->seeks.load(), seeksBefore);
    EXPECT_NE(bridge.context(), nullptr) << "marking closed frees nothing";
    bridge.close();
    // Close frees the context but never calls the shared reader's close.
    EXPECT_EQ(reader->closes.load(), 0);
}

// The first step of the close unblocks a read that waits inside the reader.
TEST(CustomIOReaderBridge, MarkClosedUnblocksAPendingRead)
{
    auto reader = std::make_shared<ScriptedReader>(std::vector<uint8_t>(100, 1));
    // From here every read parks in the reader until cancel is called.
    reader->blockReads = true;
    CustomIOReaderBridge bridge(reader);
    bridge.open();
    std::atomic<int> result{1};
    // The read blocks, so it runs on its own thread while the test thread closes the bridge.
    std::thread demux([&] {
        uint8_t buf[64];
        result = avio_read(bridge.context(), buf, sizeof buf);
    });
    // The test waits until the demux thread is parked, so markClosed meets a read in progress.
    reader->waitUntilBlocked();
    const auto start = std::chrono::steady_clock::now();
    bridge.markClosed();
    demux.join();
    // Finishing in under a second shows the cancel woke the read rather than a timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The reader's -5 reaches avio_read's caller as a negative result.
    EXPECT_LT(result.load(), 0);
    bridge.close();
}

TEST(CustomIOReaderBridge, CloseIsIdempotentAndWorksWithoutOpen)
{
    auto reader = std::make_shared<ScriptedReader>(std::vector<uint8_t>{1});
    {
        // Close before open is harmless, and the read callback answers -1 because no context
        // exists.
        CustomIOReaderBridge neverOpened(reader);
        neverOpened.close();
        EXPECT_EQ(neverOpened.context(), nullptr);
        uint8_t b;
        EXPECT_EQ(CustomIOReaderBridge::customBridgeReadCallback(&neverOpened, &b, 1), -1) << "closed answers -1";
        neverOpened.close();
    }
    CustomIOReaderBridge bridge(reader);
    bridge.open();
    bridge.close();
    bridge.close();
    EXPECT_EQ(bridge.context(), nullptr);
    EXPECT_EQ(reader->closes.load(), 0);
}

// FFmpeg may swap the context's buffer (it does when probing); close frees the one held then.
TEST(CustomIOReaderBridge, CloseFreesTheBufferTheContextHoldsNow)
{
    auto reader = std::make_shared<ScriptedReader>(std::vector<uint8_t>{1});
    CustomIOReaderBridge bridge(reader);
    bridge.open();
    AVIOContext* ctx = bridge.context();
    // open allocates a buffer of kBufferSize for the context.
    ASSERT_EQ(ctx->buffer_size, CustomIOReaderBridge::kBufferSize);
    auto* replacement = static_cast<unsigned char*>(av_malloc(4096));
    ASSERT_NE(replacement, nullptr);
    // The buffer is swapped the way FFmpeg may do while probing: the old one is freed, a new one
    // installed, and the read pointers aimed into it.
    av_free(ctx->buffer);
    ctx->buffer = replacement;
    ctx->buf_ptr = ctx->buf_end = replacement;
    ctx->buffer_size = 4096;
    bridge.close(); // a wrong free here aborts the process or trips the address sanitizer
    EXPECT_EQ(bridge.context(), nullptr);
}

TEST(AVIOReaderError, DescriptionsAndEquality)
{
    using Kind = AVIOReaderError::Kind;
    EXPECT_STREQ(AVIOReaderError(Kind::allocationFailed).what(), "Failed to allocate AVIO buffer");
    EXPECT_STREQ(AVIOReaderError(Kind::noResponse).what(), "No response from server");
    EXPECT_STREQ(AVIOReaderError(Kind::requestTimeout).what(), "Request timed out");
    EXPECT_EQ(AVIOReaderError(Kind::noResponse), AVIOReaderError(Kind::noResponse));
    EXPECT_FALSE(AVIOReaderError(Kind::noResponse) == AVIOReaderError(Kind::requestTimeout));
    // Two equal noResponse errors collapse into one entry, so three inserts give two, which needs
    // a hash consistent with equality.
    std::unordered_set<AVIOReaderError> set{AVIOReaderError(Kind::noResponse), AVIOReaderError(Kind::noResponse),
                                            AVIOReaderError(Kind::requestTimeout)};
    EXPECT_EQ(set.size(), 2u);
}
