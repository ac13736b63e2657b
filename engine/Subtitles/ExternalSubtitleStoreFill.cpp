/*
 * Runs the fill's jobs in order on one detached thread, decoding each file whole and passing its
 * cues to the job's callbacks. The shared future completes once the loop ends, and the destructor
 * cancels and waits on it.
 */
#include "engine/Subtitles/ExternalSubtitleStoreFill.h"

#include "engine/Diagnostics/EngineLog.h"
#include "engine/Support/UrlPath.h"

#include <pthread.h>

#include <thread>

namespace brisen {

namespace {

void runJob(const ExternalSubtitleStoreFill::Job& job, const plat::CancelToken& token,
            const SubtitleDecoder::Options& options)
{
    try {
        auto decoded = SubtitleDecoder::decodeFileSync(job.url, job.headers, false, token, options);
        // Cues are appended even from an incomplete decode; only markFinished depends on the
        // decode being complete and not cancelled.
        if (job.append) job.append(decoded.result.cues);
        if (decoded.complete && !token.isCancelled()) {
            if (job.markFinished) job.markFinished();
            return;
        }
        // A cancelled job returns quietly; an incomplete decode or a thrown exception falls
        // through to the log line.
        if (token.isCancelled()) return;
    } catch (const std::exception&) {
    }
    EngineLog::emit("[BrisenEngine] external native store fill failed: " + lastPathComponent(job.url));
}

} // namespace

std::unique_ptr<ExternalSubtitleStoreFill> ExternalSubtitleStoreFill::start(std::vector<Job> jobs,
                                                                            SubtitleDecoder::Options options)
{
    std::unique_ptr<ExternalSubtitleStoreFill> fill(new ExternalSubtitleStoreFill());
    std::promise<void> done;
    fill->finished_ = done.get_future().share();
    std::thread([jobs = std::move(jobs), options = std::move(options), token = fill->token_,
                 done = std::move(done)]() mutable {
        pthread_setname_np(pthread_self(), "engine.subfill");
        for (const auto& job : jobs) {
            if (token.isCancelled()) break;
            runJob(job, token, options);
        }
        // Set after the last job or the cancellation break, which releases waitFinished and the
        // destructor.
        done.set_value();
    }).detach();
    return fill;
}

ExternalSubtitleStoreFill::~ExternalSubtitleStoreFill()
{
    token_.cancel();
    finished_.wait();
}

} // namespace brisen
