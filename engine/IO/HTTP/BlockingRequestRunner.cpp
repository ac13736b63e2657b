/*
 * Runs submitted jobs one at a time, in submission order, on a single worker thread that owns one
 * CurlTransfer. submit queues a shared Job under mutex_ and wakes the worker. run pops the job and
 * records it in running_, so cancelAll and shutdown can cancel it mid-transfer. It then performs
 * the job and publishes result, body and finished under the job's own mutex before notifying its
 * condition variable, which callers holding the same shared_ptr wait on.
 */
#include "engine/IO/HTTP/BlockingRequestRunner.h"

#include <pthread.h>

namespace brisen {

BlockingRequestRunner::BlockingRequestRunner(plat::CurlTransfer::Options options)
    : options_(std::move(options))
{
    // Started in the body, once options_ is initialised, because run builds its transfer from
    // options_ on this thread.
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "avio.requests");
        run();
    });
}

BlockingRequestRunner::~BlockingRequestRunner() { shutdown(); }

std::shared_ptr<BlockingRequestRunner::Job> BlockingRequestRunner::submit(plat::CurlTransfer::Request request,
                                                                          std::size_t limit, bool headOnly,
                                                                          bool progressive)
{
    auto job = std::make_shared<Job>();
    job->request = std::move(request);
    job->limit = limit;
    job->headOnly = headOnly;
    job->progressive = progressive;
    std::lock_guard guard(mutex_);
    // After shutdown a job never reaches the queue: it comes back already finished and cancelled,
    // with complete left false.
    if (stopping_) {
        job->token.cancel();
        job->finished = true;
        job->result.failure = plat::CurlTransfer::Failure::cancelled;
        return job;
    }
    queue_.push_back(job);
    wake_.notify_all();
    return job;
}

void BlockingRequestRunner::cancelAll()
{
    std::lock_guard guard(mutex_);
    for (auto& job : queue_) job->token.cancel();
    if (running_) running_->token.cancel();
}

void BlockingRequestRunner::shutdown()
{
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
        for (auto& job : queue_) job->token.cancel();
        if (running_) running_->token.cancel();
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void BlockingRequestRunner::run()
{
    plat::CurlTransfer transfer(options_);
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            // Queued jobs are still drained after stopping_; shutdown cancelled them, so each
            // finishes at once as cancelled and its waiters are woken.
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                // Stopping with nothing left to answer.
                return;
            }
            job = queue_.front();
            queue_.pop_front();
            running_ = job;
        }
        std::vector<uint8_t> body;
        bool reachedLimit = false;
        plat::CurlTransfer::Result result;
        // Appends a piece of body (a progressive job's straight into the job, where readers
        // see it); false once the limit is reached.
        auto keep = [&](std::vector<uint8_t>& into, std::span<const uint8_t> bytes) {
            // Takes only what fits under the limit: with limit 1000 and 900 kept, a piece of 300
            // adds 100 and ends the body.
            const std::size_t n = std::min(job->limit - into.size(), bytes.size());
            into.insert(into.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            reachedLimit = into.size() >= job->limit;
            return !reachedLimit;
        };
        // A job cancelled while still queued is never sent.
        if (job->token.isCancelled()) {
            result.failure = plat::CurlTransfer::Failure::cancelled;
        } else {
            if (job->limit > 0) {
                // Reserved under the job's mutex because a progressive body is shared with callers
                // that may read it at any time.
                std::lock_guard guard(job->mutex);
                (job->progressive ? job->body : body).reserve(job->limit);
            }
            result = transfer.perform(
                job->request,
                [&](const plat::CurlTransfer::ResponseHead& head) {
                    if (job->progressive) {
                        {
                            std::lock_guard guard(job->mutex);
                            job->head = head;
                        }
                        job->done.notify_all();
                    }
                    // Returning false after the head refuses the body of a headOnly job.
                    return !job->headOnly;
                },
                [&](std::span<const uint8_t> bytes) {
                    if (!job->progressive) return keep(body, bytes);
                    bool more;
                    {
                        std::lock_guard guard(job->mutex);
                        more = keep(job->body, bytes);
                    }
                    job->done.notify_all();
                    return more;
                },
                &job->token);
        }
        // A stop the callbacks asked for, because the limit was reached or only the head was
        // wanted, still counts as a complete answer; a stop after cancellation does not.
        const bool stoppedByUs = result.failure == plat::CurlTransfer::Failure::stopped &&
            (reachedLimit || job->headOnly) && !job->token.isCancelled();
        {
            std::lock_guard guard(job->mutex);
            job->complete = result.ok() || stoppedByUs;
            job->result = std::move(result);
            // A non-progressive body is handed over only here, so a waiter sees it together with
            // finished.
            if (!job->progressive) job->body = std::move(body);
            job->finished = true;
        }
        job->done.notify_all();
        std::lock_guard guard(mutex_);
        running_.reset();
    }
}

} // namespace brisen
