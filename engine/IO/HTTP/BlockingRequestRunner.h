#pragma once

#include "platform/Dispatch/CancelToken.h"
#include "platform/Net/CurlTransfer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brisen {

// Runs one reader's blocking requests (probes, detour blocks, chunks) on a thread of its own,
// through one CurlTransfer so consecutive requests reuse the connection. The caller waits for
// the answer in short slices and can walk away at any time (close, read deadline, budget):
// the job is then cancelled and its late result goes nowhere.
class BlockingRequestRunner {
public:
    struct Job {
        plat::CurlTransfer::Request request;
        // Body bytes kept; the transfer stops once this many arrived (that still counts as a
        // complete answer). Zero with headOnly: the body is refused once the head is in.
        std::size_t limit = 0;
        bool headOnly = false;
        // The head and the body are published while the answer arrives (under `mutex`, with
        // `done` notified for each piece), so a caller can use the first bytes before the last.
        bool progressive = false;
        plat::CancelToken token;

        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        plat::CurlTransfer::Result result;
        std::optional<plat::CurlTransfer::ResponseHead> head; // progressive jobs, once it is in
        std::vector<uint8_t> body;
        bool complete = false; // the answer arrived whole (or up to `limit`)
    };

    explicit BlockingRequestRunner(plat::CurlTransfer::Options options);
    ~BlockingRequestRunner();

    std::shared_ptr<Job> submit(plat::CurlTransfer::Request request, std::size_t limit, bool headOnly,
                                bool progressive = false);
    // Cancels every queued and running job; later submissions still run.
    void cancelAll();
    // Cancels everything and ends the thread.
    void shutdown();

private:
    void run();

    plat::CurlTransfer::Options options_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::shared_ptr<Job> running_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace brisen
