// The subtitle tap of a running session: renditions attached for the text tracks, one route per
// decodable source stream, and every tapped packet decoded into its rendition's store and handed
// to the tap callback. The subtitle services here are small stand-ins over FFmpeg's own subtitle
// decoders and a plain cue list (the engine's subtitle code provides the real ones).
#include "tests/engine/Video/Session/SessionRig.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <mutex>

using namespace std::chrono_literals;
using namespace vezl::test;

namespace {

class ListCueStore final : public brisen::SessionCueStore {
public:
    void appendCues(const std::vector<Cue>& cues) override
    {
        std::lock_guard g(mutex_);
        for (const auto& cue : cues)
            if (std::find(cues_.begin(), cues_.end(), cue) == cues_.end()) cues_.push_back(cue);
    }
    bool finished() const override { return false; }
    bool hasCues() const override
    {
        std::lock_guard g(mutex_);
        return !cues_.empty();
    }
    double shiftSeconds() const override
    {
        std::lock_guard g(mutex_);
        return shift_;
    }
    void setShiftSeconds(double shift) override
    {
        std::lock_guard g(mutex_);
        shift_ = shift;
    }
    double maxCueEndSeconds() const override { return 0; }
    std::vector<Cue> cuesInWindow(double, double) const override { return all(); }
    std::vector<Cue> all() const
    {
        std::lock_guard g(mutex_);
        return cues_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Cue> cues_;
    double shift_ = 0;
};

// FFmpeg's decoder for a text subtitle stream; one cue per packet with the rectangle's text.
class FFmpegTextDecoder final : public brisen::SubtitleTapDecoder {
public:
    explicit FFmpegTextDecoder(const AVStream* stream)
    {
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) return;
        ctx_ = avcodec_alloc_context3(codec);
        if (avcodec_parameters_to_context(ctx_, stream->codecpar) < 0 || avcodec_open2(ctx_, codec, nullptr) < 0)
            avcodec_free_context(&ctx_);
    }
    ~FFmpegTextDecoder() override { avcodec_free_context(&ctx_); }
    bool opened() const { return ctx_ != nullptr; }

    std::optional<brisen::SubtitleTapEvent> decode(const AVPacket* packet, AVRational tb) override
    {
        AVSubtitle sub{};
        int got = 0;
        if (avcodec_decode_subtitle2(ctx_, &sub, &got, const_cast<AVPacket*>(packet)) < 0 || !got) return std::nullopt;
        brisen::SubtitleTapEvent event;
        const double start = double(packet->pts) * av_q2d(tb);
        for (unsigned i = 0; i < sub.num_rects; ++i) {
            const AVSubtitleRect* rect = sub.rects[i];
            std::string text = rect->ass ? rect->ass : (rect->text ? rect->text : "");
            // FFmpeg numbers its event lines as it decodes them; a cue's text is what follows.
            if (rect->ass && text.find(',') != std::string::npos) text = text.substr(text.find(',') + 1);
            if (!text.empty()) event.cues.push_back({start, start + double(packet->duration) * av_q2d(tb), text});
        }
        avsubtitle_free(&sub);
        return event;
    }

private:
    AVCodecContext* ctx_ = nullptr;
};

struct TapRecorder {
    std::mutex mutex;
    std::map<int32_t, int> events;
    void attach(brisen::HLSRemuxSession& session)
    {
        session.onSubtitleTapEvent = [this](int32_t index, const brisen::SubtitleTapEvent& event) {
            std::lock_guard g(mutex);
            events[index] += event.cues.empty() ? 1000 : 1; // an empty event must never arrive
        };
    }
    std::map<int32_t, int> get()
    {
        std::lock_guard g(mutex);
        return events;
    }
};

// Services that open a decoder for every subtitle stream except those in `refuse`.
brisen::SessionSubtitleServices services(std::set<AVCodecID> refuse = {})
{
    brisen::SessionSubtitleServices s;
    s.makeCueStore = [] { return std::make_shared<ListCueStore>(); };
    s.makeDecoder = [refuse](const AVStream* stream, int, int, bool) -> std::unique_ptr<brisen::SubtitleTapDecoder> {
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE || refuse.count(stream->codecpar->codec_id))
            return nullptr;
        auto decoder = std::make_unique<FFmpegTextDecoder>(stream);
        if (!decoder->opened()) return nullptr;
        return decoder;
    };
    s.vttBody = [](const auto& cues) { return "WEBVTT\n\n" + std::to_string(cues.size()); };
    s.vttSegment = [](const auto& cues, double) { return "WEBVTT\n\n" + std::to_string(cues.size()); };
    return s;
}

std::vector<std::shared_ptr<ListCueStore>> lists(const brisen::HLSRemuxSession& session)
{
    std::vector<std::shared_ptr<ListCueStore>> out;
    for (const auto& store : session.nativeSubtitleCueStores())
        out.push_back(std::dynamic_pointer_cast<ListCueStore>(store));
    return out;
}

} // namespace

TEST(HLSRemuxSessionSubtitleTap, TheTextTracksBecomeRenditionsFedByTheProducersPackets)
{
    EngineLogCapture log;
    SessionSettle settle;
    SessionRoot root;
    auto session = makeSession(mediaFixture("multi-audio-subs.mkv").string(), root);
    session->subtitleServices = services();
    session->enableNativeSubtitleTrackForSession = true;
    TapRecorder taps;
    taps.attach(*session);
    const std::string url = session->start();
    EXPECT_NE(url.find("/master.m3u8"), std::string::npos) << url; // SDR with renditions
    EXPECT_EQ(log.matching("[HLSRemuxSession] auto-attached 2 native subtitle store(s) for the WebVTT rendition "
                           "(langs=[\"eng\", \"ara\"])")
                  .size(),
              1u);
    EXPECT_EQ(session->tappedSubtitleStreams(), (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(log.matching("[HLSRemuxSession] subtitle pump tap armed for streams [4, 5]").size(), 1u);

    const auto stores = lists(*session);
    ASSERT_EQ(stores.size(), 2u);
    ASSERT_TRUE(eventually([&] { return stores[0]->all().size() == 3 && stores[1]->all().size() == 2; }, 20s))
        << stores[0]->all().size() << " and " << stores[1]->all().size() << " cues";
    EXPECT_EQ(taps.get(), (std::map<int32_t, int>{{4, 3}, {5, 2}}));

    // The master playlist offers the renditions; a restart keeps the routes and their stores.
    const HttpResult master = httpGet(session->server()->port(), "/master.m3u8");
    EXPECT_NE(master.body.find("TYPE=SUBTITLES"), std::string::npos) << master.body;
    session->requestRestart(0, true);
    EXPECT_EQ(session->tappedSubtitleStreams(), (std::vector<int32_t>{4, 5}));
    ASSERT_TRUE(eventually([&] { return taps.get().at(4) >= 6; }, 20s)); // the same cues decoded again ...
    EXPECT_EQ(stores[0]->all().size(), 3u);                              // ... and not stored twice
    session->stop();
    EXPECT_TRUE(session->tappedSubtitleStreams().empty());
}

TEST(HLSRemuxSessionSubtitleTap, OnlyStreamsWithADecoderAreRouted)
{
    struct Case {
        const char* name;
        int count;
        std::vector<std::optional<std::string>> languages;
        std::vector<std::optional<int32_t>> sources;
        std::set<AVCodecID> refuse;
        std::vector<int32_t> routed;
    };
    const std::vector<Case> cases{
        {"two stores, one language, one source", 2, {"eng"}, {4}, {}, {4}},
        {"an audio stream has no subtitle decoder", 2, {}, {1, 5}, {}, {5}},
        {"a decoder that does not open", 2, {}, {4, 5}, {AV_CODEC_ID_ASS}, {4}},
        {"the later ordinal wins for one stream", 2, {}, {5, 5}, {}, {5}},
        {"no renditions", 0, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRoot root;
        auto session = makeSession(mediaFixture("multi-audio-subs.mkv").string(), root);
        session->subtitleServices = services(c.refuse);
        TapRecorder taps;
        taps.attach(*session);
        session->start();
        session->attachNativeSubtitleStores(c.count, c.languages, c.sources);
        EXPECT_EQ(session->tappedSubtitleStreams(), c.routed);
        EXPECT_EQ(int(session->nativeSubtitleCueStores().size()), c.count);
        // The running producer was re-armed: a restart replays the packets through the routes.
        session->requestRestart(0, true);
        if (!c.routed.empty()) {
            ASSERT_TRUE(eventually([&] { return taps.get().count(c.routed.front()) == 1; }, 20s));
        }
        for (const auto& [index, n] : taps.get()) {
            EXPECT_NE(std::find(c.routed.begin(), c.routed.end(), index), c.routed.end()) << index;
            EXPECT_LT(n, 1000);
        }
        session->stop();
    }
}

// A closed-caption stream's rendition has a writer of its own (the caption tap, whose snapshots
// replace it whole): the pump still decodes the stream and hands its events on, but stores nothing.
TEST(HLSRemuxSessionSubtitleTap, TheCaptionStreamsRenditionIsNotFilledByThePump)
{
    constexpr int32_t kCaptions = 1; // eia_608 beside the H.264 stream
    for (const bool captionStream : {false, true}) {
        SCOPED_TRACE(captionStream ? "the session's caption stream" : "a plain subtitle stream");
        SessionRoot root;
        auto session = makeSession(mediaFixture("h264-cc608.mov").string(), root);
        session->subtitleServices = services();
        if (captionStream) {
            session->closedCaptionStreamIndexForSession = kCaptions;
            session->closedCaptionObserverForSession = [](const AVPacket*, AVRational) {};
        }
        TapRecorder taps;
        taps.attach(*session);
        session->start();
        session->attachNativeSubtitleStores(1, {}, {kCaptions});
        EXPECT_EQ(session->tappedSubtitleStreams(), (std::vector<int32_t>{kCaptions}));
        session->requestRestart(0, true);
        ASSERT_TRUE(eventually([&] { return taps.get().count(kCaptions) == 1; }, 20s)) << "the pump decoded no caption";
        const auto stores = lists(*session);
        ASSERT_EQ(stores.size(), 1u);
        if (captionStream)
            EXPECT_TRUE(stores[0]->all().empty()) << stores[0]->all().size() << " cues stored by the pump";
        else
            EXPECT_TRUE(eventually([&] { return !stores[0]->all().empty(); }, 20s));
        session->stop();
    }
}
