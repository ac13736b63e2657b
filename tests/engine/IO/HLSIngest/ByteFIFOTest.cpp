/*
 * Checks the bounded byte queue between a writing thread and a reading thread. A write stores a
 * whole chunk: it returns at once while the stored bytes are below capacity and blocks otherwise.
 * A read hands out up to the requested count from what is stored, in order, and waits only when
 * nothing is there. finish lets readers drain what is stored and then get 0, and it refuses new
 * writes. cancel makes reads return -1 and writes false even with bytes stored. Either one wakes
 * calls that are blocked.
 */
#include "engine/IO/HLSIngest/ByteFIFO.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <numeric>
#include <random>
#include <thread>

using brisen::ByteFIFO;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int64_t kMiB = 1024 * 1024;

Bytes counting(std::size_t size, std::uint8_t from = 0)
{
    Bytes b(size);
    std::iota(b.begin(), b.end(), from);
    return b;
}

// Long enough for a thread that was going to return to have returned, even on a loaded machine
// it only delays a failure report; a blocked call stays blocked however long we look.
constexpr auto kStillBlocked = 50ms;
constexpr auto kWakes = 10s;

// Runs f on a new thread. The future that std::async returns waits for f when it is destroyed, so
// each blocked call must be woken before its future goes out of scope.
template <class F>
auto onThread(F f)
{
    return std::async(std::launch::async, std::move(f));
}

template <class T>
bool blocked(std::future<T>& f)
{
    return f.wait_for(kStillBlocked) == std::future_status::timeout;
}
template <class T>
bool returned(std::future<T>& f)
{
    return f.wait_for(kWakes) == std::future_status::ready;
}

// Reads in pieces of at most 1 MiB until count bytes have come, stopping early on 0 or -1, and
// returns how many came. Asking for more than is stored shows how much the queue held.
std::int64_t drain(ByteFIFO& fifo, std::int64_t count)
{
    Bytes sink(1 * kMiB);
    std::int64_t total = 0;
    while (total < count) {
        const auto n =
            fifo.read(sink.data(), std::min<std::int64_t>(count - total, static_cast<std::int64_t>(sink.size())));
        if (n <= 0) break;
        total += n;
    }
    return total;
}

} // namespace

TEST(ByteFIFO, BoundIsTestedBeforeAppendingSoOneChunkMayPassIt)
{
    ByteFIFO fifo;
    ASSERT_TRUE(fifo.write(Bytes(20 * kMiB, 1))); // an empty FIFO takes a chunk above the bound whole
    auto second = onThread([&] { return fifo.write(Bytes(3 * kMiB, 2)); });
    EXPECT_TRUE(blocked(second));
    ASSERT_EQ(drain(fifo, 4 * kMiB), 4 * kMiB); // 16 MiB left: still full
    EXPECT_TRUE(blocked(second));
    ASSERT_EQ(drain(fifo, 1), 1); // 16 MiB - 1: room
    ASSERT_TRUE(returned(second));
    EXPECT_TRUE(second.get());
    EXPECT_EQ(drain(fifo, 19 * kMiB - 1), 19 * kMiB - 1); // 16 MiB - 1 + 3 MiB
    fifo.finish();
    std::uint8_t byte = 0;
    EXPECT_EQ(fifo.read(&byte, 1), 0);
}

TEST(ByteFIFO, ExactlyFullBlocksAndOneByteBelowAccepts)
{
    ByteFIFO below;
    ASSERT_TRUE(below.write(Bytes(ByteFIFO::kDefaultCapacity - 1)));
    // With capacity - 1 stored the bound is not reached, so all 10 bytes are taken and the queue
    // holds capacity + 9.
    EXPECT_TRUE(below.write(Bytes(10))); // returns at once on this thread

    ByteFIFO full;
    ASSERT_TRUE(full.write(Bytes(ByteFIFO::kDefaultCapacity)));
    auto writer = onThread([&] { return full.write(Bytes(10)); });
    EXPECT_TRUE(blocked(writer));
    full.cancel();
    ASSERT_TRUE(returned(writer));
    EXPECT_FALSE(writer.get());
}

TEST(ByteFIFO, ReadsHandOutWhatIsStoredInOrderWithoutWaitingForMore)
{
    ByteFIFO fifo;
    const Bytes first = counting(1000), second = counting(600, 77);
    ASSERT_TRUE(fifo.write(first));
    Bytes out(65536);
    ASSERT_EQ(fifo.read(out.data(), 65536), 1000);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 1000), first);

    ASSERT_TRUE(fifo.write(first));
    ASSERT_TRUE(fifo.write(Bytes())); // accepted, changes nothing
    ASSERT_TRUE(fifo.write(second));
    Bytes got;
    // Reading 1, 998, 2 and 598 takes 1599 of the 1600 bytes. The read of 2 takes the last byte of
    // the first chunk and the first byte of the second.
    for (const std::int64_t size : {1, 998, 2, 598}) { // across the chunk boundary
        ASSERT_EQ(fifo.read(out.data(), size), size);
        got.insert(got.end(), out.begin(), out.begin() + size);
    }
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end() - 1);
    EXPECT_EQ(got, expected);

    EXPECT_EQ(fifo.read(nullptr, 10), -1);
    EXPECT_EQ(fifo.read(out.data(), 0), -1);
    EXPECT_EQ(fifo.read(out.data(), 10), 1); // the bad calls took nothing
}

TEST(ByteFIFO, FinishedDrainsThenEndsAndCancelledDeliversNothing)
{
    ByteFIFO finished;
    ASSERT_TRUE(finished.write(counting(3000)));
    finished.finish();
    EXPECT_FALSE(finished.write(Bytes(5)));
    Bytes out(2000);
    ASSERT_EQ(finished.read(out.data(), 2000), 2000);
    EXPECT_EQ(out, counting(2000));
    ASSERT_EQ(finished.read(out.data(), 2000), 1000);
    // The second read starts at byte 2000 of the counting pattern, whose value wraps to 2000 % 256
    // = 208.
    EXPECT_EQ(out[0], static_cast<std::uint8_t>(2000 % 256));
    EXPECT_EQ(finished.read(out.data(), 2000), 0);
    EXPECT_EQ(finished.read(out.data(), 2000), 0);

    ByteFIFO cancelled;
    ASSERT_TRUE(cancelled.write(counting(3000)));
    cancelled.finish();
    cancelled.cancel(); // cancelled wins over finished
    EXPECT_EQ(cancelled.read(out.data(), 2000), -1);
    EXPECT_EQ(cancelled.read(out.data(), 2000), -1);
    EXPECT_FALSE(cancelled.write(Bytes(5)));
}

TEST(ByteFIFO, BlockedCallsWakeAtOnceWhenAnotherThreadEndsTheStream)
{
    struct Case {
        const char* name;
        void (ByteFIFO::*end)();
        std::int64_t blockedRead;
    };
    // Each case ends the stream through a member function pointer. After finish, the read blocked
    // on the empty queue returns 0; after cancel, it returns -1.
    for (const Case c : {Case{"finish", &ByteFIFO::finish, 0}, Case{"cancel", &ByteFIFO::cancel, -1}}) {
        SCOPED_TRACE(c.name);
        ByteFIFO empty;
        std::uint8_t byte = 0;
        auto reader = onThread([&] { return empty.read(&byte, 1); });
        ASSERT_TRUE(empty.write(Bytes())); // an empty chunk wakes the reader, which waits on
        EXPECT_TRUE(blocked(reader));
        // finish or cancel is called on a third thread, which is joined at once, so waking does
        // not depend on which thread ends the stream.
        std::thread([&] { (empty.*c.end)(); }).join();
        ASSERT_TRUE(returned(reader));
        EXPECT_EQ(reader.get(), c.blockedRead);

        ByteFIFO full;
        ASSERT_TRUE(full.write(Bytes(ByteFIFO::kDefaultCapacity)));
        auto writer = onThread([&] { return full.write(Bytes(7, 9)); });
        EXPECT_TRUE(blocked(writer));
        std::thread([&] { (full.*c.end)(); }).join();
        ASSERT_TRUE(returned(writer));
        EXPECT_FALSE(writer.get());
        if (c.blockedRead == 0) { // the refused chunk was not stored
            // Asking for capacity + 7 yields only capacity, so the refused 7-byte chunk never
            // entered the queue.
            EXPECT_EQ(drain(full, ByteFIFO::kDefaultCapacity + 7), ByteFIFO::kDefaultCapacity);
        }
    }
}

TEST(ByteFIFO, StreamsChunksWholeAndInOrderUnderBackPressure)
{
    // With a capacity of 4096 and chunks of up to 8999 bytes, the writer blocks often. The fixed
    // seed gives the same chunk and read sizes on every run.
    ByteFIFO fifo(4096);
    std::mt19937 random(27);
    std::vector<Bytes> chunks;
    Bytes expected;
    for (int i = 0; i < 300; ++i) {
        // Each chunk counts up from its own index, so a chunk that is lost, repeated or out of
        // order changes the joined bytes.
        chunks.push_back(counting(random() % 9000, static_cast<std::uint8_t>(i)));
        expected.insert(expected.end(), chunks.back().begin(), chunks.back().end());
    }
    auto writer = onThread([&] {
        for (auto& c : chunks)
            if (!fifo.write(std::move(c))) return false;
        fifo.finish();
        return true;
    });
    Bytes got, buffer(5000);
    for (std::int64_t n; (n = fifo.read(buffer.data(), 1 + static_cast<std::int64_t>(random() % 5000))) > 0;)
        got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    ASSERT_TRUE(returned(writer));
    EXPECT_TRUE(writer.get());
    EXPECT_EQ(got, expected);
}
