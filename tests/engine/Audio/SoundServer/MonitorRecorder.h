#pragma once
// Records what the test's PulseAudio daemon plays, from its null sink's monitor, as it plays:
// parec in 10 ms pieces, each noted with the moment it arrived, so a test can tell when sound
// was first heard after some moment (within about 10 ms of when the sink played it).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace vezl::test {

class PulseAudioDaemon;

class MonitorRecorder {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Starts recording and waits until the first piece arrived; throws std::runtime_error when
    // nothing arrives within a few seconds.
    explicit MonitorRecorder(const PulseAudioDaemon& daemon);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // When the first piece with a sample louder than `level` arrived at or after `since`.
    std::optional<TimePoint> firstHeardAfter(TimePoint since, double level = kAudible) const;
    // The longest run of silent pieces that arrived between `from` and `to`.
    std::chrono::milliseconds longestSilenceBetween(TimePoint from, TimePoint to, double level = kAudible) const;
    // How much of what arrived between `from` and `to` was sound (the audible pieces' span).
    std::chrono::milliseconds heardBetween(TimePoint from, TimePoint to, double level = kAudible) const;
    // The loudest sample of the pieces that arrived between `from` and `to`.
    double peakBetween(TimePoint from, TimePoint to) const;

    // Above this, something audible played.
    static constexpr double kAudible = 0.01;

private:
    struct Piece {
        TimePoint arrived;
        double peak;
    };
    void read();

    pid_t pid_ = -1;
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Piece> pieces_; // guarded by mutex_
    std::thread reader_;
};

} // namespace vezl::test
