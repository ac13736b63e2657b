/*
 * Exercises the HTTP range reader against a local test server: the probe made at construction,
 * chunk sizes doubling from 256 KiB up to 8 MiB, checks on where each answer starts, passing of
 * caller headers, cancellation, and the log line left when the probe fails. Most tests serve a
 * file or a canned answer, open a reader with make, then compare the Range headers the server
 * recorded. The last test hands a remote reader to DiscReader and compares its titles and bytes
 * with those read from a local copy of the same DVD image.
 */
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Disc/DiscReader.h"
#include "engine/Disc/DiscRecognitionCache.h"
#include "engine/Disc/HTTPDiscIOReader.h"
#include "engine/IO/FileIOReader.h"
#include "tests/engine/Disc/DiscTestReaders.h"
#include "tests/support/DiscFixtures.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using brisen::HTTPDiscIOReader;
using vezl::test::HttpAnswer;
using vezl::test::readToEnd;
using vezl::test::TestHttpServer;

namespace {

constexpr int64_t MiB = 1024 * 1024;

// A short retry pause and answer grace keep the failing cases quick.
HTTPDiscIOReader::Options fast()
{
    HTTPDiscIOReader::Options o;
    o.retryPause = 5ms;
    o.answerGrace = 200ms;
    return o;
}

// 256 KiB is the first chunk and 8 MiB the largest. The refusal cases show four probe attempts
// with the third argument at 3. The timeout is in seconds.
std::shared_ptr<HTTPDiscIOReader> open(const std::string& url, HTTPDiscIOReader::HeaderMap headers = {},
                                       double timeout = 5.0)
{
    return HTTPDiscIOReader::make(url, std::move(headers), 262144, 8388608, 3, timeout, fast());
}

// Collects the Range header of each recorded request for path in order, with "-" for a request
// that sent none.
std::vector<std::string> ranges(const TestHttpServer& server, const std::string& path)
{
    std::vector<std::string> out;
    for (const auto& r : server.requests(path)) out.push_back(r.header("Range").value_or("-"));
    return out;
}

} // namespace

TEST(HTTPDiscIOReader, RangeHeaderEndsOnTheLastByteOfTheChunk)
{
    // The end is inclusive: 262144 + 524288 - 1 = 786431.
    EXPECT_EQ(HTTPDiscIOReader::rangeHeader(262144, 524288), "bytes=262144-786431");
}

TEST(HTTPDiscIOReader, ChunksDoubleWhileSequentialAndRestartAfterAJump)
{
    const auto file = vezl::test::randomFile(24 * MiB, 31);
    TestHttpServer server;
    server.serve("/d.iso", HttpAnswer::fromFile(file.path));
    auto reader = open(server.url("/d.iso"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->totalSize(), int64_t(file.size));
    // Whence 0x10000 returns the total size.
    EXPECT_EQ(reader->seek(0, 0x10000), int64_t(file.size));
    // Drops the probe request so only the reads' ranges are compared.
    server.clearRequests();

    // 64 KiB reads from 0: the first fetch takes 256 KiB, the one reaching 262144 takes 512 KiB.
    const std::string got = readToEnd<std::string>(*reader, 65536);
    EXPECT_EQ(vezl::test::sha256Hex(got), file.sha256);
    const auto asked = ranges(server, "/d.iso");
    // Doubling reaches the 8 MiB cap at the sixth chunk. 16,515,072 + 8,388,608 = 24,903,680
    // leaves 262,144 bytes of the 25,165,824 for a further request, so only the first seven are
    // compared.
    ASSERT_GE(asked.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.begin() + 7),
              (std::vector<std::string>{"bytes=0-262143", "bytes=262144-786431", "bytes=786432-1835007",
                                        "bytes=1835008-3932159", "bytes=3932160-8126463", "bytes=8126464-16515071",
                                        "bytes=16515072-24903679"}))
        << "the last chunk asks only for what is left";

    // A jump elsewhere starts over at the base size; the end reads 0; bad seeks move nothing.
    server.clearRequests();
    // 12 MiB + 7 is 12,582,919. After the jump the fetch is back at 262,144 bytes, ending at
    // 12,582,919 + 262,143 = 12,845,062.
    ASSERT_EQ(reader->seek(12 * MiB + 7, 0), 12 * MiB + 7);
    std::vector<uint8_t> buf(100);
    ASSERT_EQ(reader->read(buf.data(), 100), 100);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), vezl::test::randomBytes(12 * MiB + 7, 100, 31));
    EXPECT_EQ(ranges(server, "/d.iso"), (std::vector<std::string>{"bytes=12582919-12845062"}));
    // Whence 2 counts from the end, so offset 0 lands on the size.
    EXPECT_EQ(reader->seek(0, 2), int64_t(file.size));
    EXPECT_EQ(reader->read(buf.data(), 100), 0);
    // A read of zero bytes gives -1, unlike the 0 returned at the end.
    EXPECT_EQ(reader->read(buf.data(), 0), -1);
    // The negative seek fails and leaves the position at the end, as the relative seek that
    // follows shows.
    EXPECT_EQ(reader->seek(-1, 0), -1);
    EXPECT_EQ(reader->seek(0, 1), int64_t(file.size));
    // Whence 7 is not a known origin and is rejected.
    EXPECT_EQ(reader->seek(0, 7), -1);
}

TEST(HTTPDiscIOReader, ProbeRefusalsFailConstructionWithAReason)
{
    struct Case {
        const char* name;
        HttpAnswer answer;
        std::size_t requests;
        std::string line;
    };
    // Each case gives a refusing answer, the number of requests it draws and the single log line
    // it leaves. A 200 with no Content-Range stops the probe after one request, while the other
    // refusals are tried four times.
    const std::vector<Case> cases = {
        {"200 without ranges", HttpAnswer::bytes(std::string(5000, 'x')).ignoringRange(), 1,
         "[HTTPDiscIOReader] a.iso: server answered 200 without a Content-Range; remote disc images need HTTP "
         "byte-range support. Falling back to the streaming path."},
        {"206 with an unknown total", HttpAnswer::bytes(std::string(5000, 'x')).hidingTotal(), 4,
         "[HTTPDiscIOReader] a.iso: range probe failed after 4 attempt(s) (status=206). Falling back to the "
         "streaming path."},
        {"404", HttpAnswer::status(404), 4,
         "[HTTPDiscIOReader] a.iso: range probe failed after 4 attempt(s) (status=404). Falling back to the "
         "streaming path."},
        {"no answer", HttpAnswer::bytes("x").stallBeforeHead(10s), 4,
         "[HTTPDiscIOReader] a.iso: range probe failed after 4 attempt(s) (status=no response). Falling back to "
         "the streaming path."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        server.serve("/a.iso", c.answer);
        vezl::test::EngineLogCapture logs;
        // The 0.2 s timeout bounds the stalled case. The expected lines name only a.iso, without
        // the query carrying the token.
        EXPECT_FALSE(open(server.url("/a.iso?token=secret"), {}, 0.2));
        EXPECT_EQ(server.requests("/a.iso").size(), c.requests);
        EXPECT_EQ(logs.lines(), std::vector<std::string>{c.line});
    }
}

TEST(HTTPDiscIOReader, OnlyBytesFromTheRequestedOffsetAreAccepted)
{
    const auto file = vezl::test::randomFile(2 * MiB, 32);
    // The first 262,144 bytes of the image, served later as if they were the chunk asked for at 1
    // MiB.
    const std::string wrongStart = vezl::test::randomBytes(0, 262144, 32);
    struct Case {
        const char* name;
        HttpAnswer later;
    };
    const std::vector<Case> cases = {
        {"200 ignoring Range", HttpAnswer::fromFile(file.path).ignoringRange()},
        {"206 from the wrong offset",
         HttpAnswer::bytes(wrongStart).withStatus(206).header("Content-Range", "bytes 0-262143/2097152")},
        {"206 without Content-Range", HttpAnswer::bytes(wrongStart).withStatus(206)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        server.serve("/d.iso", HttpAnswer::fromFile(file.path));
        auto reader = open(server.url("/d.iso"));
        ASSERT_TRUE(reader);
        // The answer is replaced after the probe has succeeded, so only the read meets it.
        server.serve("/d.iso", c.later);
        ASSERT_EQ(reader->seek(MiB, 0), MiB);
        std::vector<uint8_t> buf(4096);
        // Each of the three answers fails the read: a whole image from 200, a 206 whose
        // Content-Range starts at 0 instead of 1 MiB, and a 206 with no Content-Range to check.
        EXPECT_EQ(reader->read(buf.data(), 4096), -1);
        EXPECT_EQ(reader->seek(0, 1), MiB) << "a failed read does not move";
    }

    // At offset 0 a 200 is the image itself, cut to what was asked for.
    TestHttpServer server;
    server.serve("/d.iso", HttpAnswer::fromFile(file.path));
    auto reader = open(server.url("/d.iso"));
    ASSERT_TRUE(reader);
    // The server now ignores Range, but the next read is at offset 0, where the full body starts
    // in the right place.
    server.serve("/d.iso", HttpAnswer::fromFile(file.path).ignoringRange());
    std::vector<uint8_t> buf(300000);
    // 300,000 bytes are asked for, but the first chunk is 262,144, so that much of the 200 body is
    // kept.
    EXPECT_EQ(reader->read(buf.data(), 300000), 262144);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 262144), vezl::test::randomBytes(0, 262144, 32));
}

TEST(HTTPDiscIOReader, CallerHeadersGoAlongButNeverReplaceRange)
{
    const auto file = vezl::test::randomFile(MiB, 33);
    TestHttpServer server;
    server.serve("/d.iso", HttpAnswer::fromFile(file.path));
    // The caller's Range is passed but replaced by the reader's own, while X-Token goes along with
    // every request.
    auto reader = open(server.url("/d.iso"), {{"Range", "bytes=0-"}, {"X-Token", "t1"}});
    ASSERT_TRUE(reader);
    std::vector<uint8_t> buf(1000);
    ASSERT_EQ(reader->read(buf.data(), 1000), 1000);
    for (const auto& r : server.requests("/d.iso")) EXPECT_EQ(r.header("X-Token"), "t1");
    // bytes=0-0 is the one-byte probe made by make. The 1000-byte read then fetches a whole first
    // chunk of 262,144.
    EXPECT_EQ(ranges(server, "/d.iso"), (std::vector<std::string>{"bytes=0-0", "bytes=0-262143"}));

    // The second reader fetches the same data with its own position.
    auto second = reader->makeIndependentReader();
    ASSERT_TRUE(second);
    ASSERT_EQ(second->seek(5000, 0), 5000);
    ASSERT_EQ(second->read(buf.data(), 1000), 1000);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), vezl::test::randomBytes(5000, 1000, 33));
    EXPECT_EQ(reader->seek(0, 1), 1000) << "independent positions";
}

TEST(HTTPDiscIOReader, CancelFailsABlockedReadPromptlyAndEveryLaterFetch)
{
    const auto file = vezl::test::randomFile(2 * MiB, 34);
    // The gate holds the stalled answer back, so in the first case the read stays blocked waiting
    // for a reply.
    auto gate = std::make_shared<vezl::test::HttpGate>();
    struct Case {
        const char* name;
        HttpAnswer later;
        std::chrono::milliseconds retryPause;
    };
    // In the first case the read waits on a stalled answer. In the second it gets 503 and pauses
    // 20 s before retrying. Either way, only cancel can end the read within the limits below.
    const std::vector<Case> cases = {
        {"waiting for an answer", HttpAnswer::fromFile(file.path).stallBeforeHead(gate), 5ms},
        {"pausing between retries", HttpAnswer::status(503), 20s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        server.serve("/d.iso", HttpAnswer::fromFile(file.path));
        auto options = fast();
        options.retryPause = c.retryPause;
        auto reader = HTTPDiscIOReader::make(server.url("/d.iso"), {}, 262144, 8388608, 3, 30.0, options);
        ASSERT_TRUE(reader);
        server.serve("/d.iso", c.later);
        auto blocked = std::async(std::launch::async, [&] {
            std::vector<uint8_t> buf(4096);
            return reader->read(buf.data(), 4096);
        });
        // Two requests mean the probe and the read's first fetch have both reached the server.
        ASSERT_TRUE(server.waitForRequests("/d.iso", 2));
        std::this_thread::sleep_for(50ms); // past the answer, into the pause
        const auto start = std::chrono::steady_clock::now();
        reader->cancel();
        ASSERT_EQ(blocked.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(blocked.get(), -1);
        // This is far below both the 20 s pause and the 30 s timeout passed to make.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
        const auto count = server.requests("/d.iso").size();
        ASSERT_EQ(reader->seek(MiB, 0), MiB);
        std::vector<uint8_t> buf(10);
        // After cancel, even a read at a new offset fails without sending a request.
        EXPECT_EQ(reader->read(buf.data(), 10), -1);
        EXPECT_EQ(server.requests("/d.iso").size(), count) << "nothing is fetched after cancel";
    }
    // Releases the answer still held by the gate.
    gate->open();
}

TEST(HTTPDiscIOReader, RecognisesARemoteDVDImageLikeTheLocalOne)
{
    // The test starts and ends with an empty recognition cache, so no stored result takes the
    // place of recognising the image.
    brisen::DiscRecognitionCache::clear();
    const auto& dvd = vezl::test::DiscFixtures::dvdVideo();
    TestHttpServer server;
    server.serve("/movie.iso", HttpAnswer::fromFile(dvd.image));
    auto remote = HTTPDiscIOReader::makeForDemuxer(server.url("/movie.iso"), {});
    ASSERT_TRUE(remote);
    const auto remoteInfo = brisen::DiscReader::wrap(remote, std::nullopt, server.url("/movie.iso"));
    const auto local = brisen::FileIOReader::open(dvd.image.string());
    ASSERT_TRUE(local);
    const auto localInfo = brisen::DiscReader::wrap(local);
    ASSERT_TRUE(remoteInfo);
    ASSERT_TRUE(localInfo);
    EXPECT_EQ(remoteInfo->formatHint, "mpeg");
    // Titles from both readers must match field for field, and the bytes each wrapped reader
    // yields must hash the same.
    EXPECT_EQ(remoteInfo->titles, localInfo->titles);
    const std::string a = readToEnd<std::string>(*remoteInfo->reader, 65536);
    const std::string b = readToEnd<std::string>(*localInfo->reader, 65536);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(vezl::test::sha256Hex(a), vezl::test::sha256Hex(b));
    brisen::DiscRecognitionCache::clear();
}
