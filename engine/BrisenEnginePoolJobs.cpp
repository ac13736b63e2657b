/*
 * Runs blocking work on a worker pool and resumes the waiting coroutine on the main thread through
 * a shared Job. start() queues the work, which records its exception and the finished flag under
 * the job's mutex, then posts resumeWaiter to the main queue unless the job was abandoned. The
 * Awaiter parks its job in m_waiting when it suspends, and when it resumes it either throws
 * CancellationError or rethrows the work's error. abandonAll() resumes every parked job at once
 * and makes later start() calls hand back an already-cancelled awaiter.
 */
#include "engine/BrisenEnginePoolJobs.h"

#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/DispatchQueue.h"

#include <algorithm>
#include <exception>
#include <mutex>

namespace brisen {

struct BrisenEnginePoolJobs::Job {
    // Shared with the pool thread.
    std::mutex mutex;
    bool finished = false;
    bool abandoned = false; // the work's end is for nobody: its waiter has gone on without it
    std::exception_ptr error;
    // Main thread only.
    std::coroutine_handle<> waiter;
    bool resumed = false;
    bool cancelled = false; // the wait ends without the work's outcome
};

BrisenEnginePoolJobs::Awaiter::Awaiter(std::shared_ptr<Job> job, BrisenEnginePoolJobs& owner)
    : m_job(std::move(job))
    , m_owner(owner)
{
}

// A job made after abandonAll() is already cancelled, so the coroutine never suspends and
// await_resume throws at once.
bool BrisenEnginePoolJobs::Awaiter::await_ready() const noexcept { return m_job->cancelled; }

void BrisenEnginePoolJobs::Awaiter::await_suspend(std::coroutine_handle<> waiter) { m_owner.park(m_job, waiter); }

void BrisenEnginePoolJobs::Awaiter::await_resume() const
{
    if (m_job->cancelled) throw plat::CancellationError();
    std::exception_ptr error;
    {
        std::lock_guard lock(m_job->mutex);
        error = m_job->error;
    }
    if (error) std::rethrow_exception(error);
}

BrisenEnginePoolJobs::Awaiter BrisenEnginePoolJobs::start(plat::WorkerPool& pool, std::function<void()> work)
{
    auto job = std::make_shared<Job>();
    if (m_abandoned) {
        job->cancelled = true;
        return Awaiter(job, *this);
    }
    pool.async([job, work = std::move(work)] {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        bool forNobody = false;
        {
            std::lock_guard lock(job->mutex);
            job->finished = true;
            job->error = error;
            forNobody = job->abandoned;
        }
        // Only the job goes with the queued call: it may run after the engine, or never.
        if (!forNobody) plat::DispatchQueue::main().async([job] { resumeWaiter(job); });
    });
    return Awaiter(job, *this);
}

void BrisenEnginePoolJobs::park(const std::shared_ptr<Job>& job, std::coroutine_handle<> waiter)
{
    // Pruning here keeps m_waiting from growing with jobs whose waits have already ended.
    std::erase_if(m_waiting, [](const std::shared_ptr<Job>& j) { return j->resumed; });
    job->waiter = waiter;
    m_waiting.push_back(job);
}

void BrisenEnginePoolJobs::resumeWaiter(const std::shared_ptr<Job>& job)
{
    // Guards against a second resume: abandonAll may resume a job whose posted call arrives later,
    // and that call then finds resumed set and returns.
    if (job->resumed || !job->waiter) return;
    job->resumed = true;
    std::exchange(job->waiter, nullptr).resume();
}

void BrisenEnginePoolJobs::abandonAll()
{
    m_abandoned = true;
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& job : waiting) {
        if (job->resumed) continue;
        {
            std::lock_guard lock(job->mutex);
            job->abandoned = true;
            // A finished job keeps its result or error for the waiter; one still running is
            // cancelled, so its wait throws and its later end is never posted.
            job->cancelled = !job->finished;
        }
        resumeWaiter(job);
    }
}

std::size_t BrisenEnginePoolJobs::waitingCount() const
{
    return static_cast<std::size_t>(
        std::count_if(m_waiting.begin(), m_waiting.end(), [](const auto& job) { return !job->resumed; }));
}

} // namespace brisen
