// The real producer feeding the real segment provider: a player that asks the provider for each
// segment in turn paces the producer through the cache's target and is served every segment the
// plan lists, without a restart.
#include "tests/engine/Video/Producer/ProducerTestSupport.h"

#include "engine/Video/Producer/VideoSegmentProvider.h"
#include "tests/support/MediaFixtures.h"

namespace vezl::test {
namespace {

using brisen::HLSSegmentProducer;

TEST(VideoSegmentProviderWithProducer, APlayerFetchingInTurnIsServedEverySegment)
{
    TempFolder dir;
    SessionOptions options;
    options.forwardWindow = 1; // the producer runs at most one segment ahead of the player
    ProducerSession s(mediaFixture("h264-aac-10s.mp4").string(), dir.path() / "cache", options);
    auto restarts = std::make_shared<std::atomic<int>>(0);
    std::weak_ptr<HLSSegmentProducer> producer = s.producer;
    brisen::VideoSegmentProvider::Session hooks;
    hooks.restartHandler = [restarts](std::int64_t) { ++*restarts; };
    hooks.restartActivity = [] { return false; };
    hooks.activeProducerBase = [producer]() -> std::optional<std::int64_t> {
        if (auto p = producer.lock()) return p->baseIndex();
        return std::nullopt;
    };
    brisen::VideoSegmentProvider provider(s.session->cache, s.plan, brisen::HLSSegmentProvider::Attributes{}, hooks, {},
                                          brisen::VideoSegmentProvider::Timings{}.scaled(0.5));
    ExitRecorder exit;
    exit.attach(*s.producer);
    s.producer->start();
    for (int i = 0; i < int(s.plan.size()); ++i) {
        const auto served = provider.serveSegment(i);
        ASSERT_TRUE(served) << "segment " << i;
        EXPECT_EQ(served->readAll(), s.session->cache->peek(i));
    }
    EXPECT_EQ(exit.wait().kind, HLSSegmentProducer::PumpExitKind::eof);
    EXPECT_EQ(*restarts, 0);
    ASSERT_TRUE(provider.cache().initData(0));
    EXPECT_EQ(decodeErrors(s.concatenated(dir.path() / "all.mp4")), "");
}

} // namespace
} // namespace vezl::test
