#pragma once
// A software playback host on null outputs, for headless tests: audio into a NullAudioSink that
// plays at the speed of the given clock, pictures into a RecordingVideoSink on the host's frame
// hub. Every picture the hub shows is checked against the audio clock at that moment.
#include "engine/Audio/AudioOutput.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/IO/IOReader.h"
#include "engine/Native/SoftwarePlaybackHost.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Media/NullAudioSink.h"
#include "platform/Media/RecordingVideoSink.h"
#include "platform/Media/VideoSurface.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TaskOutcome.h"

#include <QObject>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vezl::test {

inline brisen::PlaybackHostEnvironment nullOutputs(plat::Clock& clock, plat::Scheduler& scheduler,
                                                   const std::string& recordingRoot)
{
    brisen::PlaybackHostEnvironment environment;
    environment.makeSink = [](plat::Clock& c) { return std::make_unique<plat::NullAudioSink>(c); };
    environment.clock = &clock;
    environment.scheduler = &scheduler;
    environment.recordingRoot = recordingRoot;
    return environment;
}

// Runs a host coroutine to its end with the event loop running, rethrowing its error.
inline void finish(QCoro::Task<> task)
{
    auto outcome = startCapture(std::move(task));
    if (!waitUntil([&] { return outcome->done; }, std::chrono::seconds(30)))
        throw std::runtime_error("the task did not finish");
    if (outcome->error) std::rethrow_exception(outcome->error);
}

inline std::shared_ptr<brisen::Demuxer> openDemuxer(const std::string& url, bool isLive = false,
                                                    std::optional<brisen::DemuxerOpenProfile> profile = std::nullopt)
{
    auto demuxer = std::make_shared<brisen::Demuxer>();
    if (profile) demuxer->setOpenProfile(*profile);
    demuxer->open(url, {}, isLive);
    return demuxer;
}

// A live source read front to back: the first `available` bytes of a file at once (all of them
// unless said), the rest once letRestThrough() is called, then a read that waits until
// release() (the source then ends) or the demuxer cancels it.
class HeldOpenLiveReader final : public brisen::IOReader {
public:
    explicit HeldOpenLiveReader(std::string bytes, std::size_t available = std::string::npos)
        : bytes_(std::move(bytes))
        , available_(std::min(available, bytes_.size()))
    {
    }
    int32_t read(uint8_t* buffer, int32_t size) override
    {
        if (!buffer || size < 1) return -1;
        std::unique_lock lock(mutex_);
        if (position_ >= available_) {
            wake_.wait(lock, [this] { return released_ || cancelled_ || position_ < available_; });
            if (cancelled_) return -1;
            if (position_ >= available_) return 0;
        }
        const auto count = std::min<std::size_t>(std::size_t(size), available_ - position_);
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        return int32_t(count);
    }
    int64_t seek(int64_t, int32_t) override { return -1; }
    void close() override { cancel(); }
    void cancel() override
    {
        std::lock_guard guard(mutex_);
        cancelled_ = true;
        wake_.notify_all();
    }
    void release()
    {
        std::lock_guard guard(mutex_);
        released_ = true;
        wake_.notify_all();
    }
    void letRestThrough()
    {
        std::lock_guard guard(mutex_);
        available_ = bytes_.size();
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string bytes_;
    std::size_t available_;
    std::size_t position_ = 0;
    bool released_ = false;
    bool cancelled_ = false;
};

struct SoftwareHostRig {
    struct Shown {
        double pts;       // seconds, source time
        double clockLead; // audio clock minus pts when the hub showed it
    };

    QTemporaryDir recordingRoot;
    plat::RecordingVideoSink sink;
    std::shared_ptr<brisen::SoftwarePlaybackHost> host;
    std::vector<Shown> shown;
    QObject context;

    explicit SoftwareHostRig(brisen::SoftwareHostTimings timings = {},
                             plat::Scheduler& scheduler = plat::Scheduler::system(),
                             plat::Clock& clock = plat::Clock::system())
    {
        host = std::make_shared<brisen::SoftwarePlaybackHost>(
            nullOutputs(clock, scheduler, recordingRoot.path().toStdString()), timings);
        host->displaySurface().attach(sink.videoSink());
        QObject::connect(&host->displaySurface(), &plat::VideoSurface::frameChanged, &context, [this] {
            const QVideoFrame frame = host->displaySurface().currentFrame();
            if (!frame.isValid() || frame.startTime() < 0 || !host->audioOutput()) return;
            const double pts = double(frame.startTime()) / 1e6;
            shown.push_back({pts, host->audioOutput()->synchronizer.currentTime() - pts});
        });
    }

    void load(const std::string& url, std::optional<double> start = std::nullopt, bool isLive = false,
              std::optional<double> window = std::nullopt, std::optional<int32_t> audioIndex = std::nullopt,
              std::optional<brisen::DemuxerOpenProfile> profile = std::nullopt)
    {
        finish(host->load(openDemuxer(url, isLive, profile), start, audioIndex, isLive, window));
    }

    void loadLive(std::shared_ptr<brisen::IOReader> reader, std::optional<double> window)
    {
        auto demuxer = std::make_shared<brisen::Demuxer>();
        demuxer->open(std::move(reader), std::string("mpegts"), brisen::DemuxerOpenProfile::standard(), true);
        finish(host->load(std::move(demuxer), std::nullopt, std::nullopt, true, window));
    }

    double clock() const { return host->audioOutput()->synchronizer.currentTime(); }

    // The distance between a shown picture's time and the audio clock that 90 % of the pictures
    // (from `from` on) stay within. It is read where the test sees the picture, on the main
    // thread, so a loaded machine's late deliveries add to a few samples; the tenth left out
    // keeps those from deciding.
    double worstSyncError(std::size_t from = 0) const
    {
        std::vector<double> errors;
        for (std::size_t i = from; i < shown.size(); ++i) errors.push_back(std::fabs(shown[i].clockLead));
        if (errors.empty()) return 0;
        std::sort(errors.begin(), errors.end());
        return errors[std::min(errors.size() - 1, errors.size() * 9 / 10)];
    }
};

} // namespace vezl::test
