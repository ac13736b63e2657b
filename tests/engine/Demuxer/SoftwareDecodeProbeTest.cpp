// The software-decode probe over real media, with a decoder that really decodes (libavcodec)
// and can be told to fail its open.
#include "engine/Demuxer/SoftwareDecodeProbe.h"
#include "tests/engine/Demuxer/DemuxerTestKit.h"
#include "tests/support/MediaFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace brisen;
using namespace vezl::test;

namespace {

// Packs four characters with the first in the top byte, so "y420" becomes 0x79343230 as the tests
// expect.
constexpr uint32_t fourcc(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}

// A probe decoder backed by libavcodec; with failOpen set, open throws before allocating anything.
class LibavcodecDecoder final : public ProbeVideoDecoder {
public:
    explicit LibavcodecDecoder(bool failOpen = false)
        : failOpen_(failOpen)
    {
    }
    // The codec context is freed only here, while close frees just the frame.
    ~LibavcodecDecoder() override { avcodec_free_context(&context_); }

    void open(const AVStream* stream, FrameHandler onFrame) override
    {
        if (failOpen_) throw std::runtime_error("no decoder for this stream");
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        // The context is allocated before the codec is checked for null, and the one condition
        // covers both.
        context_ = avcodec_alloc_context3(codec);
        if (!codec || !context_ || avcodec_parameters_to_context(context_, stream->codecpar) < 0 ||
            avcodec_open2(context_, codec, nullptr) < 0)
            throw std::runtime_error("open failed");
        onFrame_ = std::move(onFrame);
        frame_ = av_frame_alloc();
    }
    void decode(const AVPacket* packet) override
    {
        // Frames are drained after each accepted packet; a packet the codec refuses is dropped
        // without error.
        if (avcodec_send_packet(context_, packet) >= 0) drain();
    }
    void flush() override
    {
        // A null packet puts the codec into draining mode so that the last frames come out.
        avcodec_send_packet(context_, nullptr);
        drain();
    }
    void close() override
    {
        av_frame_free(&frame_);
        closed = true;
    }
    bool closed = false;

private:
    void drain()
    {
        while (avcodec_receive_frame(context_, frame_) >= 0) {
            // yuv420p is reported as the fourcc y420, and any other format as 0x20.
            const uint32_t format = frame_->format == AV_PIX_FMT_YUV420P ? fourcc("y420") : 0x20;
            onFrame_({format, frame_->width, frame_->height});
            // Unreferencing lets the same frame be reused for the next receive.
            av_frame_unref(frame_);
        }
    }

    bool failOpen_;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    FrameHandler onFrame_;
};

class SoftwareDecodeProbeTest : public PacketBalancedTest { };

TEST_F(SoftwareDecodeProbeTest, DecodesTheFirstFramesOfRealMedia)
{
    const auto result = SoftwareDecodeProbe::run(mediaFixture("h264-aac.mkv").string(), 10, LoadOptions{},
                                                 [] { return std::make_unique<LibavcodecDecoder>(); });
    EXPECT_EQ(result.codecName, "h264");
    EXPECT_EQ(result.codecID, AV_CODEC_ID_H264);
    EXPECT_EQ(result.width, 320);
    EXPECT_EQ(result.height, 240);
    EXPECT_TRUE(result.openSucceeded);
    EXPECT_FALSE(result.openError);
    // With maxPackets at 10, exactly 10 packets are read from this file.
    EXPECT_EQ(result.packetsRead, 10) << "at most maxPackets packets are read";
    EXPECT_GT(result.packetsFedToDecoder, 0);
    // Audio packets count as read but are not fed to the decoder, so fewer than 10 reach it.
    EXPECT_LT(result.packetsFedToDecoder, 10) << "audio packets are read but not fed";
    EXPECT_EQ(result.framesDecoded, result.packetsFedToDecoder) << "the flush drains every fed picture";
    EXPECT_EQ(result.firstFramePixelFormat, "y420 (0x79343230)");
    EXPECT_EQ(result.firstFrameWidth, 320);
    EXPECT_FALSE(result.firstError);
}

TEST_F(SoftwareDecodeProbeTest, BytesInMemoryZeroPacketsAndAFailingDecoder)
{
    const auto bytes = fileBytes(mediaFixture("h264-aac.ts"));
    // This overload takes bytes and a format name. With 0 packets the open succeeds but nothing is
    // read or decoded, and no pixel format is recorded.
    const auto none =
        SoftwareDecodeProbe::run(bytes, std::string("mpegts"), 0, [] { return std::make_unique<LibavcodecDecoder>(); });
    EXPECT_TRUE(none.openSucceeded);
    EXPECT_EQ(none.packetsRead, 0);
    EXPECT_EQ(none.framesDecoded, 0);
    EXPECT_FALSE(none.firstFramePixelFormat);

    // No format name is given here. The failing decoder's message goes into openError and, with a
    // prefix, into firstError. No packets are read, but the codec name is already known from the
    // stream.
    const auto failed =
        SoftwareDecodeProbe::run(bytes, std::nullopt, 50, [] { return std::make_unique<LibavcodecDecoder>(true); });
    EXPECT_FALSE(failed.openSucceeded);
    EXPECT_EQ(failed.openError, "no decoder for this stream");
    EXPECT_EQ(failed.firstError, "decoder open failed: no decoder for this stream");
    EXPECT_EQ(failed.packetsRead, 0);
    EXPECT_EQ(failed.codecName, "h264");
}

TEST_F(SoftwareDecodeProbeTest, AudioOnlySourceHasNoVideoAndBadBytesFailTheOpen)
{
    // An audio-only source throws NoVideoStream instead of returning a result.
    EXPECT_THROW(SoftwareDecodeProbe::run(mediaFixture("opus.opus").string(), 5, LoadOptions{},
                                          [] { return std::make_unique<LibavcodecDecoder>(); }),
                 SoftwareDecodeProbe::NoVideoStream);
    const std::string junk = "not media at all";
    // Bytes that are no media fail in the demuxer's open with DemuxerError.
    EXPECT_THROW(SoftwareDecodeProbe::run(std::vector<uint8_t>(junk.begin(), junk.end()), std::nullopt, 5,
                                          [] { return std::make_unique<LibavcodecDecoder>(); }),
                 DemuxerError);
}

TEST(SoftwareDecodeProbeText, PixelFormatCodes)
{
    EXPECT_EQ(SoftwareDecodeProbe::pixelFormatText(fourcc("420v")), "420v (0x34323076)");
    // Bytes that cannot be printed show as dots: 0x20 gives three dots for its zero bytes and then
    // a space, and the hex part is not padded.
    EXPECT_EQ(SoftwareDecodeProbe::pixelFormatText(0x20), "...  (0x20)");
    // 0xFF, 0x7F and 0x00 each show as a dot, and 0x41 prints as A.
    EXPECT_EQ(SoftwareDecodeProbe::pixelFormatText(0xFF7F0041), "...A (0xFF7F0041)");
}

} // namespace
