#pragma once

#include "tests/engine/Video/Producer/ProducerHarness.h"

#include <QUuid>

#include <chrono>
#include <thread>

namespace vezl::test {

class TempFolder {
public:
    TempFolder()
        : path_(fs::temp_directory_path() /
                ("vezl-producer-" + QUuid::createUuid().toString(QUuid::Id128).toStdString()))
    {
        fs::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Polls `condition` every few milliseconds until it holds or `limit` passes (a generous bound:
// the tests wait for events, never for a set time).
template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline std::vector<std::string> filesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Records the exit reason of a run. The pump calls back after its finish flag is set, so a
// test waits for the reason itself; the record is shared with the callback, which may outlive
// the test's scope.
class ExitRecorder {
public:
    void attach(brisen::HLSSegmentProducer& producer)
    {
        producer.onPumpFinished = [state = state_](brisen::HLSSegmentProducer::PumpExitReason r) {
            std::lock_guard g(state->mutex);
            state->reason = r;
        };
    }
    std::optional<brisen::HLSSegmentProducer::PumpExitReason> get() const
    {
        std::lock_guard g(state_->mutex);
        return state_->reason;
    }
    // The reason once the run has called back (a generous bound).
    brisen::HLSSegmentProducer::PumpExitReason wait() const
    {
        eventually([this] { return get().has_value(); }, std::chrono::seconds(120));
        return get().value_or(
            brisen::HLSSegmentProducer::PumpExitReason{brisen::HLSSegmentProducer::PumpExitKind::muxerFailed, -999});
    }

private:
    struct State {
        std::mutex mutex;
        std::optional<brisen::HLSSegmentProducer::PumpExitReason> reason;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace vezl::test
