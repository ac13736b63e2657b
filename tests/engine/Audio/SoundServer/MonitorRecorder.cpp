/*
 * Runs parec on the test daemon's sink monitor and pipes its raw mono float samples to a reader
 * thread, which cuts them into fixed pieces and stores each piece's arrival time and peak
 * magnitude under the mutex. The constructor returns only after the first piece has arrived, and
 * the query methods scan the stored pieces under the same lock. The destructor interrupts parec
 * and reaps it, then joins the reader, which stops when the pipe reaches end of file.
 */
#include "tests/engine/Audio/SoundServer/MonitorRecorder.h"

#include "tests/support/PulseAudioDaemon.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vezl::test {

namespace {
// Mono float at 8 kHz in 10 ms pieces: plenty to hear whether sound plays, and soon.
constexpr int kRecordRate = 8000;
// 4 bytes times 8000 / 100 = 320 bytes, or 80 samples, so one piece holds 10 ms of sound.
constexpr std::size_t kPieceBytes = sizeof(float) * kRecordRate / 100;
constexpr auto kPieceSpan = std::chrono::milliseconds(10);
constexpr auto kFirstPieceWithin = std::chrono::seconds(10);
} // namespace

MonitorRecorder::MonitorRecorder(const PulseAudioDaemon& daemon)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for parec");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string server = "--server=" + daemon.server();
    const std::string device = std::string("--device=") + PulseAudioDaemon::kSinkName + ".monitor";
    const std::string rate = "--rate=" + std::to_string(kRecordRate);
    std::vector<std::string> args{
        "parec", server, device, "--raw", "--format=float32le", rate, "--channels=1", "--latency-msec=10"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (rc != 0) {
        ::close(pipeEnds[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start parec: " + std::string(std::strerror(rc)));
    }
    fd_ = pipeEnds[0];
    reader_ = std::thread([this] { read(); });
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups; the wait gives up after ten seconds without a
    // piece.
    if (!arrived_.wait_for(lock, kFirstPieceWithin, [this] { return !pieces_.empty(); })) {
        lock.unlock();
        throw std::runtime_error("the sink's monitor recorded nothing");
    }
}

MonitorRecorder::~MonitorRecorder()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGINT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
}

void MonitorRecorder::read()
{
    std::array<char, kPieceBytes> bytes{};
    std::size_t filled = 0;
    for (;;) {
        // Short reads add up in the buffer until a whole piece is filled, so pieces never straddle
        // reads.
        const ssize_t n = ::read(fd_, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        // Zero means end of file; any error other than EINTR also ends the thread.
        if (n <= 0) return;
        filled += std::size_t(n);
        if (filled < bytes.size()) continue;
        double peak = 0;
        for (std::size_t i = 0; i + sizeof(float) <= filled; i += sizeof(float)) {
            float sample = 0;
            std::memcpy(&sample, bytes.data() + i, sizeof sample);
            // Non-finite samples are skipped so they cannot set the peak.
            if (std::isfinite(sample)) peak = std::max(peak, double(std::fabs(sample)));
        }
        filled = 0;
        {
            std::lock_guard guard(mutex_);
            pieces_.push_back({std::chrono::steady_clock::now(), peak});
        }
        arrived_.notify_all();
    }
}

std::optional<MonitorRecorder::TimePoint> MonitorRecorder::firstHeardAfter(TimePoint since, double level) const
{
    std::lock_guard guard(mutex_);
    for (const Piece& piece : pieces_)
        if (piece.arrived >= since && piece.peak > level) return piece.arrived;
    return std::nullopt;
}

std::chrono::milliseconds MonitorRecorder::longestSilenceBetween(TimePoint from, TimePoint to, double level) const
{
    std::lock_guard guard(mutex_);
    std::chrono::milliseconds longest{0};
    std::optional<TimePoint> silentSince;
    for (const Piece& piece : pieces_) {
        if (piece.arrived < from || piece.arrived > to) continue;
        if (piece.peak > level) {
            silentSince.reset();
            continue;
        }
        // A silent run is dated from the start of its first piece, one span before it arrived.
        // Silent pieces arriving 10, 20 and 30 ms after that start give a 30 ms run, and a lone
        // silent piece counts as 10 ms.
        if (!silentSince) silentSince = piece.arrived - kPieceSpan;
        longest =
            std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(piece.arrived - *silentSince));
    }
    return longest;
}

std::chrono::milliseconds MonitorRecorder::heardBetween(TimePoint from, TimePoint to, double level) const
{
    std::lock_guard guard(mutex_);
    const auto audible = std::count_if(pieces_.begin(), pieces_.end(), [&](const Piece& piece) {
        return piece.arrived >= from && piece.arrived <= to && piece.peak > level;
    });
    // Each audible piece counts as one 10 ms span, so 37 audible pieces give 370 ms.
    return kPieceSpan * audible;
}

double MonitorRecorder::peakBetween(TimePoint from, TimePoint to) const
{
    std::lock_guard guard(mutex_);
    double peak = 0;
    for (const Piece& piece : pieces_)
        if (piece.arrived >= from && piece.arrived <= to) peak = std::max(peak, piece.peak);
    return peak;
}

} // namespace vezl::test
