// 64 clients fetching large stored segments at once, all cut off mid-body: every connection
// thread and descriptor is released and the server goes on answering. Many more clients than
// connection slots, each asking on a fresh connection: every one is answered.
#include "tests/engine/Network/HlsTestSession.h"
#include "tests/engine/Network/ProcessThreads.h"
#include "tests/engine/Network/RawHttpClient.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using vezl::test::HlsTestSession;
using vezl::test::HlsTestSessionOptions;
using vezl::test::RawHttpClient;

TEST(HLSLocalServerLoad, SixtyFourClientsCutOffMidBodyLeaveNothingBehind)
{
    HlsTestSessionOptions options;
    options.startProducer = false;
    HlsTestSession session(options);
    // Segments far larger than a socket's buffers, so every transfer is cut off mid-body.
    const auto body = vezl::test::randomFile(24 << 20, 7);
    for (std::int64_t k = 0; k < 3; ++k) {
        const auto staging = session.cache->sessionDir() / ("staging-" + std::to_string(k));
        ASSERT_EQ(::link(body.path.c_str(), staging.c_str()), 0);
        session.cache->adopt(k, staging, static_cast<std::int64_t>(body.size));
    }
    const int threadsBefore = vezl::test::threadsNamed("hls.conn");
    const int descriptorsBefore = vezl::test::openDescriptors();

    std::vector<std::thread> clients;
    std::atomic<int> gotBodyStart{0};
    for (int i = 0; i < 64; ++i) {
        clients.emplace_back([&, i] {
            RawHttpClient client(session.port());
            if (!client.send("GET /seg" + std::to_string(i % 3) + ".mp4 HTTP/1.1\r\n\r\n")) return;
            const auto got = client.readAtLeast(64 * 1024, 20s); // the head and the start of the body
            if (got.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 && got.size() > 1000) ++gotBodyStart;
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(gotBodyStart.load(), 64);

    EXPECT_TRUE(vezl::test::waitUntil([&] { return session.server->connectionCount() == 0; }, 10s));
    EXPECT_TRUE(vezl::test::waitUntil([&] { return vezl::test::threadsNamed("hls.conn") == threadsBefore; }, 10s))
        << vezl::test::threadsNamed("hls.conn") << " connection threads left";
    EXPECT_TRUE(vezl::test::waitUntil([&] { return vezl::test::openDescriptors() <= descriptorsBefore; }, 10s))
        << vezl::test::openDescriptors() << " descriptors, " << descriptorsBefore << " before";

    RawHttpClient after(session.port());
    const auto r = after.get("/seg1.mp4");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body.size(), body.size);
}

TEST(HLSLocalServerLoad, ClientsBeyondTheConnectionCapAreAllAnswered)
{
    HlsTestSessionOptions options;
    options.serverTimings.maxConnections = 8;
    // The session's timings run ten times faster than real ones, which makes a slow request head
    // 0.1 s: with this many clients and the copies of the suite beside them, a connection's own
    // thread can wait that long for the processor between reading a head and answering it, and
    // the slot was then taken from a request that was not slow at all. The cap is tested here,
    // with the real bounds.
    options.serverTimings.slowHeadSeconds /= options.scale;
    options.serverTimings.busyAdmitWaitSeconds /= options.scale;
    HlsTestSession session(options);
    session.storeAll();
    std::atomic<int> answered{0}, refused{0}, empty{0};
    std::mutex whyLock;
    std::string why; // how the unanswered requests ended
    std::vector<std::thread> clients;
    for (int i = 0; i < 32; ++i) {
        clients.emplace_back([&, i] {
            for (int k = 0; k < 40; ++k) {
                RawHttpClient client(session.port());
                const auto r = client.get(k % 2 ? "/master.m3u8" : "/seg" + std::to_string((i + k) % 3) + ".mp4");
                if (!r) {
                    ++empty;
                    std::lock_guard guard(whyLock);
                    why += "\n  " + client.failure();
                } else if (r->status == 503)
                    ++refused;
                else if (r->status == 200)
                    ++answered;
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(empty.load(), 0) << "requests dropped without an answer:" << why;
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(answered.load(), 32 * 40);
}
