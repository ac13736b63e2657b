/*
 * Checks the warm-up that sends a two-byte range request to a stream's host: at most one per host
 * every 30 s on the fake clock, the environment's User-Agent and no Referer, nothing for text
 * without a network host, and an early stop when a server sends the whole file.
 */
#include "app/Data/Streaming/StreamWarmup.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TestHttpServer.h"

#include "platform/Dispatch/FakeClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

StreamWarmup::Environment environmentOn(const plat::Clock& clock)
{
    StreamWarmup::Environment environment;
    // No referer is set, so the request must carry none.
    environment.userAgent = QStringLiteral("vezl-tv/3 Linux");
    environment.clock = &clock;
    return environment;
}

QString at(const TestHttpServer& server, const std::string& path) { return QString::fromStdString(server.url(path)); }

} // namespace

TEST(StreamWarmup, AsksEachHostForTwoBytesAtMostOncePerInterval)
{
    TestHttpServer first;
    // A second loopback address makes a second host on the same machine.
    TestHttpServer second(serverOn("127.0.0.2"));
    first.serve("/a.mkv", HttpAnswer::bytes("0123456789"));
    first.serve("/b.mkv", HttpAnswer::bytes("0123456789"));
    second.serve("/c.mkv", HttpAnswer::bytes("0123456789"));
    plat::FakeClock clock;
    StreamWarmup warmup(environmentOn(clock));

    warmup.warm(at(first, "/a.mkv"));
    // Refused: the host was warmed moments ago, so "/b.mkv" gets no request yet.
    warmup.warm(at(first, "/b.mkv")); // same host within 30 s
    warmup.warm(at(second, "/c.mkv"));
    ASSERT_TRUE(first.waitForRequests("/a.mkv", 1));
    ASSERT_TRUE(second.waitForRequests("/c.mkv", 1));

    const auto request = first.requests("/a.mkv").at(0);
    EXPECT_EQ(request.header("Range"), "bytes=0-1");
    EXPECT_EQ(request.header("User-Agent"), "vezl-tv/3 Linux");
    EXPECT_FALSE(request.header("Referer"));

    // Still inside the 30 s window, so this call sends nothing.
    clock.advance(29s);
    warmup.warm(at(first, "/b.mkv"));
    clock.advance(1s);
    warmup.warm(at(first, "/b.mkv")); // 30 s after the first: due again
    ASSERT_TRUE(first.waitForRequests("/b.mkv", 1));
    spinFor(150ms);
    // Only "/a.mkv" and the late "/b.mkv" reached the first host.
    EXPECT_EQ(first.requests().size(), 2u);
    EXPECT_EQ(first.requests("/b.mkv").size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return warmup.running() == 0; }));
}

TEST(StreamWarmup, AddressesWithoutAHostSendNothing)
{
    TestHttpServer server;
    plat::FakeClock clock;
    StreamWarmup warmup(environmentOn(clock));
    for (const char* text : {"", "not a url", "/local/path.mkv", "file:///etc/passwd", "https:///x"}) warmup.warm(text);
    spinFor(100ms);
    EXPECT_TRUE(server.requests().empty());
}

TEST(StreamWarmup, MayBeCalledFromAnyThreadAndStopsAServerThatIgnoresTheRange)
{
    TestHttpServer server;
    // Eight MiB at 256 KiB per second would take about 32 s, and the server ignores the range.
    server.serve("/whole.mkv",
                 HttpAnswer::bytes(std::string(8 * 1024 * 1024, 'x')).ignoringRange().throttled(256 * 1024));
    plat::FakeClock clock;
    StreamWarmup warmup(environmentOn(clock));
    // Joined before anything is awaited, so the host is claimed by the time warm() returns.
    std::thread caller([&] { warmup.warm(at(server, "/whole.mkv")); });
    caller.join();
    ASSERT_TRUE(server.waitForRequests("/whole.mkv", 1));
    // The next warm-up of the host is still refused: the claim was made on the calling thread.
    warmup.warm(at(server, "/whole.mkv"));
    spinFor(100ms);
    // The second call was refused, so the server saw one request.
    EXPECT_EQ(server.requests().size(), 1u);
    // The whole file would take half a minute at this rate; the warm-up keeps a few kilobytes.
    EXPECT_TRUE(waitUntil([&] { return warmup.running() == 0; }, 5s));
}
