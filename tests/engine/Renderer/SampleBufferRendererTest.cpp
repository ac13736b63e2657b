/*
 * Drives SampleBufferRenderer against a fake display queue, and also against the real display
 * layer and video surface. The fake, RecordingTarget, logs each enqueue and flush under a mutex
 * and can report a failed or not-ready state. From what it saw, the tests read the renderer's
 * reorder buffer, skip point, format cache, recovery flushes and log lines. The later tests send
 * decoded fixture pictures and hand-built frames through SampleBufferDisplayLayer. There a
 * settable timebase decides which queued picture is due, and the surface passes it on to a
 * recording sink.
 */
#include "engine/Renderer/SampleBufferRenderer.h"

#include "engine/Decoder/SoftwareVideoDecoder.h"
#include "platform/Media/RecordingVideoSink.h"
#include "platform/Media/VideoSurface.h"
#include "tests/engine/Decoder/DecoderTestKit.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>

using brisen::SampleBufferRenderer;
using brisen::VideoFrame;
using brisen::VideoQueueTarget;

namespace {

// A display queue that records what reaches it, and can be told to be failed or full.
class RecordingTarget final : public VideoQueueTarget {
public:
    // One call that reached the queue, kept in arrival order; a flush carries no time and an empty
    // size.
    struct Event {
        std::string kind; // "enqueue" or "flush"
        std::optional<double> pts;
        QSize size;
    };

    // Both status() and error() read the failed flag, so setting it makes the fake report a failed
    // queue with an error text until it is cleared.
    Status status() const override
    {
        std::lock_guard guard(mutex);
        return failed ? Status::failed : Status::rendering;
    }
    std::optional<std::string> error() const override
    {
        std::lock_guard guard(mutex);
        return failed ? std::optional<std::string>("decoder lost") : std::nullopt;
    }
    bool isReadyForMoreMediaData() const override
    {
        std::lock_guard guard(mutex);
        return ready;
    }
    // Records only the frame's size and time; the frame itself is not kept.
    void enqueue(const QVideoFrame& frame, std::optional<double> pts) override
    {
        std::lock_guard guard(mutex);
        events.push_back({"enqueue", pts, frame.size()});
    }
    void flush(bool) override
    {
        std::lock_guard guard(mutex);
        events.push_back({"flush", std::nullopt, {}});
    }

    // Times of the enqueues alone, in arrival order, with -1 standing for a picture that came
    // without a time.
    std::vector<double> enqueuedTimes() const
    {
        std::lock_guard guard(mutex);
        std::vector<double> times;
        for (const auto& event : events)
            if (event.kind == "enqueue") times.push_back(event.pts.value_or(-1));
        return times;
    }

    // Locked by every override and by enqueuedTimes; the tests set failed and ready directly
    // between calls.
    mutable std::mutex mutex;
    std::vector<Event> events;
    bool failed = false;
    bool ready = true;
};

// A blank NV12 picture; the size is varied only where a test needs distinct formats or widths.
std::shared_ptr<VideoFrame> picture(int width = 16, int height = 8)
{
    return std::make_shared<VideoFrame>(width, height, VideoFrame::PixelFormat::nv12);
}

} // namespace

TEST(SampleBufferRenderer, PicturesLeaveInPresentationOrderOnceFourLaterOnesArrived)
{
    auto target = std::make_shared<RecordingTarget>();
    SampleBufferRenderer renderer(target);
    // Times in decode order, in units of 1/25 s, which the buffer must sort back into 0 to 9.
    const double decodeOrder[] = {0, 3, 1, 2, 6, 4, 5, 9, 7, 8};
    for (std::size_t i = 0; i < std::size(decodeOrder); ++i) {
        renderer.enqueue(picture(), decodeOrder[i] / 25.0);
        // The first four pictures stay in the reorder buffer, so nothing has reached the queue
        // yet.
        if (i < 4) {
            EXPECT_TRUE(target->enqueuedTimes().empty()) << i;
        }
    }
    // Draining releases whatever is still buffered, in time order, so all ten leave as 0/25 to
    // 9/25.
    renderer.drainReorderBuffer();
    std::vector<double> want;
    for (int i = 0; i < 10; ++i) want.push_back(i / 25.0);
    EXPECT_EQ(target->enqueuedTimes(), want);
    EXPECT_EQ(renderer.enqueueCount(), 10u);

    renderer.drainReorderBuffer(); // empty: nothing more
    EXPECT_EQ(target->enqueuedTimes().size(), 10u);
}

TEST(SampleBufferRenderer, EqualTimesKeepArrivalOrderAndUnknownTimesGoLast)
{
    auto target = std::make_shared<RecordingTarget>();
    SampleBufferRenderer renderer(target);
    // Widths tell the pictures apart: 16 has no time, 32 and 48 share 1.0, and 64 comes last with
    // 0.5.
    renderer.enqueue(picture(16), std::nullopt);
    renderer.enqueue(picture(32), 1.0);
    renderer.enqueue(picture(48), 1.0);
    renderer.enqueue(picture(64), 0.5);
    renderer.drainReorderBuffer();
    std::vector<int> widths;
    for (const auto& event : target->events) widths.push_back(event.size.width());
    // 0.5 goes first, the two at 1.0 keep their arrival order, and the untimed picture goes after
    // every timed one.
    EXPECT_EQ(widths, (std::vector<int>{64, 32, 48, 16}));
}

TEST(SampleBufferRenderer, SkipPointDiscardsEarlierPicturesUntilOneReachesIt)
{
    auto target = std::make_shared<RecordingTarget>();
    SampleBufferRenderer renderer(target);
    // Pictures before 12.0 are discarded, and the first one at or after it clears the skip point.
    renderer.setSkipUntilPTS(12.0);
    renderer.enqueue(picture(), 11.9);
    // 11.9 is dropped and the skip point stays set.
    EXPECT_EQ(renderer.skipUntilPTS(), 12.0);
    // 12.0 reaches the point exactly, so it is kept and the point is cleared.
    renderer.enqueue(picture(), 12.0);
    EXPECT_FALSE(renderer.skipUntilPTS());
    // With the point cleared, an earlier time is kept again and the reorder buffer places it
    // before 12.0.
    renderer.enqueue(picture(), 11.95);
    renderer.drainReorderBuffer();
    EXPECT_EQ(target->enqueuedTimes(), (std::vector<double>{11.95, 12.0}));

    renderer.setSkipUntilPTS(20.0);
    renderer.flush();
    EXPECT_EQ(renderer.skipUntilPTS(), 20.0) << "a flush keeps the skip point";
}

TEST(SampleBufferRenderer, OneFormatPerSizeAndColourTags)
{
    auto target = std::make_shared<RecordingTarget>();
    SampleBufferRenderer renderer(target);
    // flushFrameForTesting hands a picture straight on; five untagged pictures of the same size
    // share one created format.
    for (int i = 0; i < 5; ++i) renderer.flushFrameForTesting(picture(), i);
    EXPECT_EQ(renderer.formatsCreated(), 1u);
    // A new width needs a new format.
    renderer.flushFrameForTesting(picture(32, 8), 5);
    EXPECT_EQ(renderer.formatsCreated(), 2u);
    auto tagged = picture(32, 8);
    // Same size as the previous picture but a different transfer tag, so the colour tags are part
    // of the cache key.
    tagged->colorTags.transfer = "smpte2084";
    renderer.flushFrameForTesting(tagged, 6);
    EXPECT_EQ(renderer.formatsCreated(), 3u);
    renderer.flush();
    renderer.flushFrameForTesting(tagged, 7);
    EXPECT_EQ(renderer.formatsCreated(), 4u) << "a flush drops the cached format";
}

TEST(SampleBufferRenderer, FailedQueueIsReportedOnceAndFlushedBeforeEveryEnqueue)
{
    vezl::test::EngineLogCapture log;
    auto target = std::make_shared<RecordingTarget>();
    // The queue reports failure and not-ready from the start.
    target->failed = true;
    target->ready = false;
    SampleBufferRenderer renderer(target);
    for (int i = 0; i < 3; ++i) renderer.flushFrameForTesting(picture(), i);
    std::vector<std::string> kinds;
    for (const auto& event : target->events) kinds.push_back(event.kind);
    // Each enqueue into the failed queue is preceded by a recovery flush.
    EXPECT_EQ(kinds, (std::vector<std::string>{"flush", "enqueue", "flush", "enqueue", "flush", "enqueue"}));
    // Enqueue numbers count from 1; the failure is logged at the first one and not again for #2
    // and #3.
    const auto failed =
        log.matching("[Renderer] queue target failed at enqueue #1: decoder lost, attempting recovery via flush()");
    EXPECT_EQ(failed.size(), 1u);
    EXPECT_EQ(log.matching("[Renderer] queue target failed").size(), 1u);

    // With the failure cleared but ready still false, pictures 3 and 4 become enqueues #4 and #5.
    target->failed = false;
    renderer.flushFrameForTesting(picture(), 3);
    renderer.flushFrameForTesting(picture(), 4);
    // The not-ready line appears only once, at #4: not at #5, and not during the failed enqueues
    // #1 to #3.
    EXPECT_EQ(log.matching("[Renderer] isReadyForMoreMediaData=false at enqueue #4 status=rendering").size(), 1u);
    EXPECT_EQ(log.matching("[Renderer] isReadyForMoreMediaData=false").size(), 1u);
    EXPECT_EQ(target->enqueuedTimes().size(), 5u) << "a queue that is not ready still gets every picture";
}

TEST(SampleBufferRenderer, HDR10PlusMetadataIsCountedAndLoggedAtFixedCounts)
{
    vezl::test::EngineLogCapture log;
    auto target = std::make_shared<RecordingTarget>();
    SampleBufferRenderer renderer(target);
    // Even indices 0 to 30 carry a payload of 3 + i % 5 bytes, sixteen in all; odd ones carry
    // none.
    for (int i = 0; i < 31; ++i)
        renderer.flushFrameForTesting(picture(), i,
                                      i % 2 == 0 ? std::optional(std::vector<std::uint8_t>(3 + i % 5)) : std::nullopt);
    EXPECT_EQ(renderer.hdr10PlusAttachedCount(), 16u);
    // The first attachment comes from i = 0, so it is 3 bytes long.
    EXPECT_EQ(log.matching("[Renderer] HDR10+ attachment count: 1 (last payload 3 bytes)").size(), 1u);
    // With sixteen attachments only the count of 1 is reached, so exactly one count line is
    // logged.
    EXPECT_EQ(log.matching("[Renderer] HDR10+ attachment count: ").size(), 1u) << "logged at 1, 30 and every 600th";
    // A separate status line is written at enqueue #30 while the thirty-one pictures pass.
    EXPECT_EQ(log.matching("[Renderer] enqueue #30: status=rendering ready=true error=nil").size(), 1u);
}

// Real pictures from the decoder reach the frame hub in presentation order, with their size,
// format, time and pixels.
TEST(SampleBufferRenderer, DecodedPicturesReachTheFrameHub)
{
    plat::VideoSurface surface;
    plat::RecordingVideoSink sink;
    surface.attach(sink.videoSink());
    // Built on the surface, the renderer owns a display layer that passes pictures to the sink
    // attached above.
    SampleBufferRenderer renderer(surface);
    ASSERT_NE(renderer.displayLayer(), nullptr);

    vezl::test::OpenedMedia media(vezl::test::mediaFixture("h264-aac.mp4"), AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(media.ok());
    std::shared_ptr<VideoFrame> firstPicture;
    brisen::SoftwareVideoDecoder decoder;
    // The decoder's callback gives each picture with its time and optional HDR10+ data; the first
    // picture is kept for the pixel check below.
    decoder.open(media.stream(), [&](std::shared_ptr<VideoFrame> frame, std::optional<double> pts, auto hdr10Plus) {
        if (!firstPicture) firstPicture = frame;
        renderer.enqueue(std::move(frame), pts, std::move(hdr10Plus));
    });
    std::vector<double> presented;
    media.forEachPacket([&](AVPacket* packet) {
        decoder.decode(packet);
        // After each packet, the layer's newest presented time is recorded once per change, so the
        // later check can demand strictly rising times.
        if (const auto last = renderer.displayLayer()->lastPresentedTime();
            last && (presented.empty() || presented.back() != *last))
            presented.push_back(*last);
    });
    decoder.decode(nullptr);
    renderer.drainReorderBuffer();
    // The layer and the surface must agree on 75 presented pictures.
    EXPECT_EQ(renderer.displayLayer()->framesPresented(), 75u);
    EXPECT_EQ(surface.framesPresented(), 75u);
    for (std::size_t i = 1; i < presented.size(); ++i) EXPECT_GT(presented[i], presented[i - 1]);

    // The sink runs behind the surface, so the test polls; its start time is in microseconds, like
    // the seconds × 1e6 used further down.
    ASSERT_TRUE(vezl::test::waitUntil([&] { return sink.lastStartTime() == 2'960'000; }));
    EXPECT_EQ(sink.lastSize(), QSize(320, 240));
    QVideoFrame shown = surface.currentFrame();
    EXPECT_EQ(shown.pixelFormat(), QVideoFrameFormat::Format_NV12);

    // The first picture's pixels survive the copy into the hub's frame.
    QVideoFrame first = renderer.createSampleBuffer(*firstPicture, 0.0);
    // The buffer built from the first picture is mapped read-only so its planes can be compared
    // with the decoder's.
    ASSERT_TRUE(first.map(QVideoFrame::ReadOnly));
    // Rows are compared one at a time because the two sides may use different row strides; luma is
    // 240 rows of 320 bytes.
    for (int row = 0; row < 240; ++row)
        ASSERT_EQ(std::memcmp(first.bits(0) + row * first.bytesPerLine(0),
                              firstPicture->plane(0) + row * firstPicture->bytesPerRow(0), 320),
                  0)
            << row;
    // NV12 keeps interleaved chroma at half height, so plane 1 has 120 rows, each 320 bytes wide.
    for (int row = 0; row < 120; ++row)
        ASSERT_EQ(std::memcmp(first.bits(1) + row * first.bytesPerLine(1),
                              firstPicture->plane(1) + row * firstPicture->bytesPerRow(1), 320),
                  0)
            << row;
    first.unmap();

    // The argument asks the flush to remove the shown image; the sink sees this later, so the test
    // polls.
    renderer.flush(true);
    ASSERT_TRUE(vezl::test::waitUntil([&] { return sink.lastWasEmpty(); }))
        << "a flush that removes the image clears the hub";
}

TEST(SampleBufferDisplayLayer, ShowsTheNewestPictureWhoseTimeHasComeOnItsTimebase)
{
    plat::VideoSurface surface;
    brisen::SampleBufferDisplayLayer layer(surface);
    std::atomic<double> now{0.0};
    // The layer reads time from this closure, so the test moves the clock by storing into now.
    layer.setTimebase([&] { return now.load(); });
    SampleBufferRenderer renderer(surface);
    // Three pictures due at 0, 1 and 2 s; the renderer here only builds the frames.
    for (int i = 0; i < 3; ++i) layer.enqueue(renderer.createSampleBuffer(*picture(), i * 1.0), i * 1.0);
    EXPECT_EQ(layer.framesPresented(), 0u) << "nothing shows before the timebase reaches it";
    EXPECT_EQ(layer.status(), VideoQueueTarget::Status::rendering);

    // At 1.5 s both 0 and 1 are due; only the newest due picture is presented and the older one is
    // dropped.
    now = 1.5;
    layer.presentDue();
    EXPECT_EQ(layer.framesPresented(), 1u) << "the picture at 0 s is passed over";
    EXPECT_EQ(layer.lastPresentedTime(), 1.0);
    // Nothing new is due until 2 s, so a second call presents nothing.
    layer.presentDue();
    EXPECT_EQ(layer.framesPresented(), 1u);

    // An invalid frame puts the layer into the failed state.
    layer.enqueue(QVideoFrame(), 3.0);
    EXPECT_EQ(layer.status(), VideoQueueTarget::Status::failed);
    EXPECT_FALSE(layer.isReadyForMoreMediaData());
    // The flush resets the status to unknown and empties the queue, so the picture at 2 s never
    // shows, even at 10 s.
    layer.flush();
    EXPECT_EQ(layer.status(), VideoQueueTarget::Status::unknown);
    now = 10;
    layer.presentDue();
    EXPECT_EQ(layer.framesPresented(), 1u) << "the failure dropped the queue";
}

TEST(SampleBufferDisplayLayer, AFlushTakesBackAPictureHandedToTheHubButNotYetShown)
{
    plat::VideoSurface surface;
    brisen::SampleBufferDisplayLayer layer(surface);
    std::atomic<double> now{0.0};
    layer.setTimebase([&] { return now.load(); });
    SampleBufferRenderer renderer(surface);
    // Start times are in microseconds; the surface takes frames on the main thread, so this polls
    // until the expected one is current.
    const auto shownAt = [&](double seconds) {
        return vezl::test::waitUntil([&] { return surface.currentFrame().startTime() == qint64(seconds * 1e6); });
    };
    layer.enqueue(renderer.createSampleBuffer(*picture(), 0.0), 0.0);
    layer.presentDue();
    ASSERT_TRUE(shownAt(0.0));

    // Handed to the hub; the main thread has not taken it when a seek flushes.
    layer.enqueue(renderer.createSampleBuffer(*picture(), 1.0), 1.0);
    now = 1.0;
    // presentDue hands the 1 s picture to the hub, and the flush right after must keep it from
    // being shown.
    layer.presentDue();
    layer.flush();
    // Gives a withdrawn picture time to land on the surface if it were still going to.
    vezl::test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(surface.currentFrame().startTime(), 0) << "the picture of the old position came after the flush";

    // The flush does not block later pictures: one enqueued after it still shows.
    layer.enqueue(renderer.createSampleBuffer(*picture(), 5.0), 5.0);
    now = 5.0;
    layer.presentDue();
    EXPECT_TRUE(shownAt(5.0)) << "the new position shows";
}
