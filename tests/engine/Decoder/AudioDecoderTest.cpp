/*
 * Checks that the audio decoder turns packets from fixture files and hand-built PCM streams into
 * float buffers on one continuous timeline, losing no samples against the ffmpeg command line's
 * own decode. decodeAll and decodePcm drive open, then decode per packet, then a final drain, in
 * that order. expectContinuous requires each buffer to start exactly where the previous one ended.
 * Other tests shift packet times, flush mid-stream, damage packets or open nothing, and check how
 * the timeline restarts and that the output stays finite.
 */
#include "engine/Decoder/AudioDecoder.h"

#include "engine/Support/AudioChannelLayoutTag.h"
#include "tests/engine/Decoder/DecoderTestKit.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

using brisen::AudioDecoder;
using brisen::AudioSampleBuffer;
using vezl::test::mediaFixture;
using vezl::test::OpenedMedia;

namespace {

// Decodes a fixture's audio, letting `alter` change each packet first (it may return false to
// drop it), then drains.
std::vector<AudioSampleBuffer> decodeAll(const std::string& fixture, AudioDecoder& decoder,
                                         const std::function<bool(AVPacket*, int)>& alter = {})
{
    // Opens the fixture's audio stream; on failure the empty result makes the callers' size
    // assertions fail rather than crash.
    OpenedMedia media(mediaFixture(fixture), AVMEDIA_TYPE_AUDIO);
    EXPECT_TRUE(media.ok()) << fixture;
    if (!media.ok()) return {};
    decoder.open(media.stream());
    std::vector<AudioSampleBuffer> out;
    int index = 0;
    media.forEachPacket([&](AVPacket* packet) {
        // `index` advances only while `alter` is set, so it numbers every packet read, dropped
        // ones included; a false return keeps that packet from the decoder.
        if (alter && !alter(packet, index++)) return;
        for (auto& buffer : decoder.decode(packet)) out.push_back(std::move(buffer));
    });
    // The drain hands over what the decoder still holds after the last packet, which the
    // sample-count comparison depends on.
    for (auto& buffer : decoder.drain()) out.push_back(std::move(buffer));
    return out;
}

// Samples per channel the ffmpeg command decodes from the file.
std::int64_t ffmpegSampleCount(const std::string& fixture, int channels)
{
    // Decodes the first audio stream to raw little-endian 32-bit floats with the channel count
    // forced, writing to the pipe and discarding error output.
    const std::string command = "ffmpeg -v error -nostdin -i '" + mediaFixture(fixture).string() +
        "' -map 0:a:0 -f f32le -ac " + std::to_string(channels) + " - 2>/dev/null";
    std::int64_t bytes = 0;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes += std::int64_t(n);
        ::pclose(pipe);
    }
    // Four bytes per float and `channels` floats per frame: 16384 bytes of stereo are 2048 frames.
    // A failed popen leaves the count at 0.
    return bytes / 4 / channels;
}

void expectContinuous(const std::vector<AudioSampleBuffer>& buffers)
{
    for (std::size_t i = 1; i < buffers.size(); ++i) {
        // Both buffers must carry a time, and each must start within 1e-9 s of the previous
        // buffer's end.
        ASSERT_TRUE(buffers[i].pts && buffers[i - 1].pts);
        EXPECT_NEAR(*buffers[i].pts, *buffers[i - 1].pts + buffers[i - 1].duration(), 1e-9) << "buffer " << i;
    }
}

} // namespace

TEST(AudioDecoder, BuffersFollowTheCodecFrameSizeOnOneTimelineAndNothingIsLost)
{
    struct Case {
        const char* fixture;
        std::int64_t frameSize;
        int channels;
    };
    // A frame size of 0 turns off the per-buffer size check for the WAV and Opus cases; the
    // channel count is also what the ffmpeg count forces.
    const Case cases[] = {
        {"aac.m4a", 1024, 2},        {"mp3.mp3", 1152, 2}, {"ac3.ac3", 1536, 6},
        {"pcm-s24le-7.1.wav", 0, 8}, {"opus.opus", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        AudioDecoder decoder;
        const auto buffers = decodeAll(c.fixture, decoder);
        ASSERT_GT(buffers.size(), 10u);
        EXPECT_EQ(decoder.channels(), c.channels);
        std::int64_t total = 0;
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            const auto& buffer = buffers[i];
            EXPECT_EQ(buffer.channels, c.channels);
            EXPECT_EQ(buffer.sampleRate, 48000);
            EXPECT_EQ(buffer.channelLayoutTag, brisen::audioChannelLayoutTag(c.channels));
            // The last buffer holds the tail and may be shorter, so it is left out of both size
            // checks.
            if (i + 1 < buffers.size()) {
                EXPECT_GE(buffer.frameCount(), AudioDecoder::kMinimumBufferSamples);
            }
            // The first frame may be cut by the encoder delay; the rest come one frame a buffer.
            if (i > 0 && i + 1 < buffers.size() && c.frameSize) {
                EXPECT_EQ(buffer.frameCount(), c.frameSize) << i;
            }
            total += buffer.frameCount();
        }
        expectContinuous(buffers);
        // Equal totals show that batching and the drain neither drop nor add samples.
        EXPECT_EQ(total, ffmpegSampleCount(c.fixture, c.channels)) << "the drain keeps the tail";
    }
}

TEST(AudioDecoder, JitterKeepsTheTimelineAndAJumpRestartsIt)
{
    AudioDecoder decoder;
    double jumpAt = 0;
    const auto buffers = decodeAll("aac.m4a", decoder, [&](AVPacket* packet, int index) {
        // `base` treats packet times as counts of 1/48000 s, as the jitter and jump amounts also
        // do.
        const AVRational base{1, 48000};
        // Up to 40 ms of jitter either way, then a jump of 5 s from packet 100 on.
        const std::int64_t jitter = ((index * 37) % 5 - 2) * 960;
        // Jitter is ((index*37) % 5 - 2) * 960 samples, so -2 to +2 steps of 20 ms: index 2 gives
        // 74 % 5 = 4, so +1920 samples or 40 ms. From packet 100 on, 240000 samples (5 s) are
        // added.
        packet->pts += jitter + (index >= 100 ? 5 * 48000 : 0);
        if (index == 100) jumpAt = double(packet->pts) * base.num / base.den;
        return true;
    });
    ASSERT_GT(buffers.size(), 120u);
    std::size_t restarts = 0;
    for (std::size_t i = 1; i < buffers.size(); ++i) {
        const double expected = *buffers[i - 1].pts + buffers[i - 1].duration();
        // Any buffer off the running end counts as a restart; jitter must cause none, so the one
        // at the jump is the only one allowed.
        if (std::fabs(*buffers[i].pts - expected) > 1e-9) {
            ++restarts;
            EXPECT_NEAR(*buffers[i].pts, jumpAt, 1e-6) << "a new timeline starts at the packet's own time";
        }
    }
    EXPECT_EQ(restarts, 1u);
}

TEST(AudioDecoder, AfterAFlushTheNextBufferTakesItsOwnTime)
{
    OpenedMedia media(mediaFixture("aac.m4a"), AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(media.ok());
    AudioDecoder decoder;
    decoder.open(media.stream());
    int index = 0;
    std::optional<double> firstAfterFlush;
    std::optional<double> packetTime;
    media.forEachPacket([&](AVPacket* packet) {
        // The flush comes before packet 40 is decoded, so that packet opens the new timeline.
        if (++index == 40) decoder.flush();
        // Packet 40's time in seconds, from the stream's own time base.
        if (index >= 40 && !packetTime) packetTime = double(packet->pts) * av_q2d(media.stream()->time_base);
        for (auto& buffer : decoder.decode(packet))
            if (index >= 40 && !firstAfterFlush) firstAfterFlush = buffer.pts;
    });
    ASSERT_TRUE(firstAfterFlush && packetTime);
    EXPECT_NEAR(*firstAfterFlush, *packetTime, 1e-6);
    // The decoder's clock must be re-anchored at that same time.
    EXPECT_EQ(decoder.clock().anchorPTS, firstAfterFlush);
}

TEST(AudioDecoder, RefusesWhatItCannotDecodeAndSurvivesDamagedPackets)
{
    AudioDecoder decoder;
    try {
        // A null stream must throw; reaching FAIL means it did not.
        decoder.open(nullptr);
        FAIL();
    } catch (const brisen::AudioDecoderError& error) {
        EXPECT_STREQ(error.what(), "noCodecParameters");
    }
    // Without a successful open, decode and drain yield nothing, even for a null packet.
    EXPECT_TRUE(decoder.decode(nullptr).empty());
    EXPECT_TRUE(decoder.drain().empty()) << "an unopened decoder gives nothing";

    for (const char* fixture : {"aac.m4a", "mp3.mp3", "ac3.ac3"}) {
        SCOPED_TRACE(fixture);
        AudioDecoder damaged;
        const auto buffers = decodeAll(fixture, damaged, [](AVPacket* packet, int index) {
            // Every third packet, when it can be made writable, has every fifth byte flipped;
            // every seventh is cut to half its size; packet 0 gets both.
            if (index % 3 == 0 && av_packet_make_writable(packet) >= 0)
                for (int i = 0; i < packet->size; i += 5) packet->data[i] ^= 0xA5;
            if (index % 7 == 0) packet->size /= 2;
            return true;
        });
        EXPECT_FALSE(buffers.empty());
        // Damage may cost audio, but no sample may be NaN or infinite.
        for (const auto& buffer : buffers)
            for (float sample : buffer.samples) ASSERT_TRUE(std::isfinite(sample));
    }
}

namespace {

// Decodes `packets` packets of `frames` float samples per channel of a hand-made PCM stream.
std::vector<AudioSampleBuffer> decodePcm(int channels, int frames, int packets, AudioDecoder& decoder)
{
    // A stream built by hand: float PCM at 48 kHz with the default layout for `channels`, and a
    // time base of 1/48000 so that pts count samples.
    AVStream stream{};
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = AV_CODEC_ID_PCM_F32LE;
    parameters->sample_rate = 48000;
    av_channel_layout_default(&parameters->ch_layout, channels);
    stream.codecpar = parameters;
    stream.time_base = {1, 48000};
    decoder.open(&stream);
    std::vector<AudioSampleBuffer> out;
    AVPacket* packet = av_packet_alloc();
    for (int n = 0; n < packets; ++n) {
        av_new_packet(packet, frames * channels * 4);
        auto* samples = reinterpret_cast<float*>(packet->data);
        // Each channel holds a constant, k / channels for channel k.
        for (int i = 0; i < frames * channels; ++i) samples[i] = float(i % channels) / float(channels);
        // Packet n starts at n * frames samples, back to back, so continuous output starts at 0.
        packet->pts = std::int64_t(n) * frames;
        for (auto& buffer : decoder.decode(packet)) out.push_back(std::move(buffer));
        av_packet_unref(packet);
    }
    for (auto& buffer : decoder.drain()) out.push_back(std::move(buffer));
    av_packet_free(&packet);
    avcodec_parameters_free(&parameters);
    return out;
}

} // namespace

TEST(AudioDecoder, SmallFramesAreBatchedAndTwelveChannelsBecomeStereo)
{
    struct Case {
        int channels;
        int frames;
        int wantChannels;
        std::int64_t wantBufferSamples;
    };
    // 512-sample frames leave two at a time, 600-sample frames as 1200; more than eight
    // channels are mixed down to two.
    for (const Case& c :
         {Case{2, 512, 2, 1024}, Case{2, 600, 2, 1200}, Case{8, 1024, 8, 1024}, Case{12, 1024, 2, 1024}}) {
        // Frames of 512 samples are expected two to a buffer (1024), and frames of 600 likewise
        // (1200); eight channels pass through and twelve come out as two. Only the last buffer may
        // differ in size.
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.frames << " samples");
        AudioDecoder decoder;
        const auto buffers = decodePcm(c.channels, c.frames, 10, decoder);
        ASSERT_FALSE(buffers.empty());
        std::int64_t total = 0;
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            EXPECT_EQ(buffers[i].channels, c.wantChannels);
            EXPECT_EQ(buffers[i].channelLayoutTag, brisen::audioChannelLayoutTag(c.wantChannels));
            if (i + 1 < buffers.size()) {
                EXPECT_EQ(buffers[i].frameCount(), c.wantBufferSamples) << i;
            }
            total += buffers[i].frameCount();
        }
        // Ten packets of `frames` each: nothing may be lost in the batching or the mixdown.
        EXPECT_EQ(total, std::int64_t(c.frames) * 10);
        expectContinuous(buffers);
        EXPECT_DOUBLE_EQ(*buffers.front().pts, 0.0);
    }
}
