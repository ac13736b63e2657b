/*
 * Reads segment durations from the folder's index.m3u8 into a plan, then runs one pump thread at a
 * time. The pump copies each segment file into the cache's session folder and hands it to the
 * cache by index. Every start or stop bumps run_, a generation number that all waits check under
 * mutex_, so a superseded pump leaves its wait and returns; stop joins it before a new one starts.
 * Held or gated indices make the pump first wait until the cache's target reaches them, then for
 * extra time or release. session() routes the provider's restart requests into restartAt.
 */
#include "tests/engine/Network/FakeSegmentProducer.h"
#include "tests/support/MediaFixtures.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace vezl::test {

namespace {

// Only #EXTINF lines count, and each starts at the running sum: durations 2, 2 and 1.5 give starts
// 0, 2 and 4.
std::vector<brisen::Segment> readPlan(const fs::path& playlist)
{
    std::vector<brisen::Segment> plan;
    std::istringstream in(fileContents(playlist));
    std::string line;
    double start = 0;
    while (std::getline(in, line)) {
        if (line.rfind("#EXTINF:", 0) != 0) continue;
        // 8 is the length of "#EXTINF:"; stod stops at the comma before the title.
        const double duration = std::stod(line.substr(8));
        plan.push_back({0, 0, start, duration, false});
        start += duration;
    }
    return plan;
}

} // namespace

FakeSegmentProducer::FakeSegmentProducer(fs::path hlsFolder, std::shared_ptr<brisen::SegmentCache> cache, double scale)
    : folder_(std::move(hlsFolder))
    , cache_(std::move(cache))
    , scale_(scale)
    , plan_(readPlan(folder_ / "index.m3u8"))
{
}

FakeSegmentProducer::~FakeSegmentProducer() { stop(); }

fs::path FakeSegmentProducer::segmentFile(std::int64_t index) const
{
    char name[32];
    // Index 7 gives seg007.m4s; indices past 999 simply grow wider.
    std::snprintf(name, sizeof name, "seg%03lld.m4s", static_cast<long long>(index));
    return folder_ / name;
}

void FakeSegmentProducer::holdBack(std::int64_t index, double productionSeconds)
{
    std::lock_guard guard(mutex_);
    holds_[index] = productionSeconds;
}

void FakeSegmentProducer::holdUntilReleased(std::int64_t index)
{
    std::lock_guard guard(mutex_);
    gates_[index] = false;
}

void FakeSegmentProducer::release(std::int64_t index)
{
    {
        std::lock_guard guard(mutex_);
        gates_[index] = true;
    }
    wake_.notify_all();
}

void FakeSegmentProducer::start(std::int64_t base)
{
    cache_->setInitSegment(fileContents(folder_ / "init.mp4"));
    restartAt(base);
}

void FakeSegmentProducer::restartAt(std::int64_t index)
{
    // Called before taking the lock, because stop locks mutex_ itself and joins the old pump,
    // which needs mutex_ to leave its waits.
    stop();
    std::lock_guard guard(mutex_);
    // base_ is empty only before the first start, so that start is not counted as a restart.
    if (base_) {
        ++restarts_;
        restartIndices_.push_back(index);
    }
    base_ = index;
    const auto run = ++run_;
    thread_ = std::thread([this, index, run] { pump(index, run); });
}

void FakeSegmentProducer::stop()
{
    std::thread old;
    {
        std::lock_guard guard(mutex_);
        // Makes every wait predicate of the running pump true; the join happens outside the lock
        // so the pump can take mutex_ to return.
        ++run_;
        old.swap(thread_);
    }
    wake_.notify_all();
    if (old.joinable()) old.join();
}

std::vector<std::int64_t> FakeSegmentProducer::restartIndices() const
{
    std::lock_guard guard(mutex_);
    return restartIndices_;
}

brisen::VideoSegmentProvider::Session FakeSegmentProducer::session()
{
    brisen::VideoSegmentProvider::Session s;
    s.restartHandler = [this](std::int64_t index) { restartAt(index); };
    s.restartActivity = [] { return false; };
    s.activeProducerBase = [this]() -> std::optional<std::int64_t> {
        std::lock_guard guard(mutex_);
        return base_;
    };
    s.initialRestartIndex = 0;
    return s;
}

bool FakeSegmentProducer::sleepProduction(double seconds, std::uint64_t run)
{
    std::unique_lock lock(mutex_);
    const auto until = std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds * scale_));
    // True only when the full time passed within the same run; at scale 0.1, 2 production seconds
    // sleep 0.2 s of real time.
    return !wake_.wait_until(lock, until, [&] { return run_ != run; });
}

bool FakeSegmentProducer::awaitRelease(std::int64_t index, std::uint64_t run)
{
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return run_ != run || gates_[index]; });
    return run_ == run;
}

bool FakeSegmentProducer::awaitRequest(std::int64_t index, std::uint64_t run)
{
    // Polls in 0.05 s steps so a stop or a closed cache is noticed even when the target never
    // moves.
    while (cache_->currentTargetIndex() < index) {
        cache_->waitForTargetChange(cache_->currentTargetIndex(), 0.05);
        std::lock_guard guard(mutex_);
        if (run_ != run || cache_->isClosed()) return false;
    }
    return true;
}

void FakeSegmentProducer::pump(std::int64_t base, std::uint64_t run)
{
    for (auto k = base; k < static_cast<std::int64_t>(plan_.size()); ++k) {
        if (stopAt_ >= 0 && k >= stopAt_) return;
        double wait = interval_;
        bool held = false;
        bool gated = false;
        {
            std::lock_guard guard(mutex_);
            if (const auto hold = holds_.find(k); hold != holds_.end()) {
                wait += hold->second;
                held = true;
            }
            gated = gates_.count(k) > 0;
        }
        // Hold and gate time is counted only from the player's first request for the segment.
        if ((held || gated) && !awaitRequest(k, run)) return;
        if (gated && !awaitRelease(k, run)) return;
        if (!sleepProduction(wait, run)) return;
        // Copies under a per-index staging name, then lets the cache adopt it by index with its
        // size.
        const auto staging = cache_->sessionDir() / ("staging-" + std::to_string(k));
        std::error_code ec;
        fs::copy_file(segmentFile(k), staging, fs::copy_options::overwrite_existing, ec);
        if (ec) return; // the cache closed and its folder is gone
        cache_->adopt(k, staging, static_cast<std::int64_t>(fs::file_size(staging, ec)));
    }
}

} // namespace vezl::test
