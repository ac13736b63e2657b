#pragma once
// Shared pieces of the still tests: FFmpeg's own command-line still to compare with, pixel and
// PSNR helpers, a byte source whose reads can be held, a log sink that keeps the verbose lines,
// and running an extractor's coroutine to its end.
#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/IOReader.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TaskOutcome.h"

#include <QColor>
#include <QImage>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vezl::test {

// The picture `ffmpeg -ss T -i FILE -frames:v 1` gives, through `filters`, as packed RGBA bytes.
inline std::string ffmpegStill(const std::string& input, double seconds, const std::string& filters)
{
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", seconds);
    const std::string command = "ffmpeg -v error -nostdin -ss " + std::string(at) + " -i '" + input +
        "' -map 0:v:0 -frames:v 1 -vf '" + filters + "' -pix_fmt rgba -f rawvideo - 2>/dev/null";
    std::string bytes;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.append(buffer, n);
        ::pclose(pipe);
    }
    return bytes;
}

// Every picture FFmpeg decodes from `input`, through `filters`, as packed RGBA frames of
// `width` × `height` (one decode per call, frames in presentation order).
inline std::vector<std::string> ffmpegFrames(const std::string& input, const std::string& filters, int width,
                                             int height)
{
    const std::string command = "ffmpeg -v error -nostdin -i '" + input + "' -map 0:v:0 -fps_mode passthrough -vf '" +
        filters + "' -pix_fmt rgba -f rawvideo - 2>/dev/null";
    const std::size_t frameBytes = std::size_t(width) * height * 4;
    std::vector<std::string> frames;
    std::string pending;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            pending.append(buffer, n);
            while (pending.size() >= frameBytes) {
                frames.push_back(pending.substr(0, frameBytes));
                pending.erase(0, frameBytes);
            }
        }
        ::pclose(pipe);
    }
    return frames;
}

// PSNR in dB over the R, G and B bytes of a still against packed RGBA bytes of the same size.
inline double stillPsnr(const QImage& image, const std::string& rgba)
{
    if (image.isNull() || rgba.size() != std::size_t(image.width()) * image.height() * 4) return 0;
    double squared = 0;
    std::size_t count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = image.constScanLine(y);
        const auto* ref = reinterpret_cast<const std::uint8_t*>(rgba.data()) + std::size_t(y) * image.width() * 4;
        for (int x = 0; x < image.width() * 4; ++x) {
            if (x % 4 == 3) continue;
            const double d = double(row[x]) - double(ref[x]);
            squared += d * d;
            ++count;
        }
    }
    if (squared == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 / (squared / double(count)));
}

inline QColor pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// Within `tolerance` on each of R, G and B.
inline bool near(const QColor& c, int r, int g, int b, int tolerance = 12)
{
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
        std::abs(c.blue() - b) <= tolerance;
}

// Runs a coroutine on the event loop to its end (at most `limit`).
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto outcome = startCapture(std::move(task));
    EXPECT_TRUE(waitUntil([&] { return outcome->done; }, limit)) << "the task did not end";
    if (!outcome->value) return T{};
    return *outcome->value;
}
inline void await(QCoro::Task<> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto outcome = startCapture(std::move(task));
    EXPECT_TRUE(waitUntil([&] { return outcome->done; }, limit)) << "the task did not end";
}

// Bytes in memory whose reads can be held at a gate, and which records the threads reading.
class GatedReader final : public brisen::IOReader {
public:
    explicit GatedReader(std::string bytes)
        : bytes_(std::move(bytes))
    {
    }
    int32_t read(uint8_t* buffer, int32_t size) override
    {
        std::unique_lock lock(mutex_);
        readers_.insert(std::this_thread::get_id());
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_ || closed_; });
        --waiting_;
        if (closed_ || !buffer || size < 1) return -1;
        const auto left = bytes_.size() - std::min<std::size_t>(position_, bytes_.size());
        const auto n = std::min<std::size_t>(left, std::size_t(size));
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return int32_t(n);
    }
    int64_t seek(int64_t offset, int32_t whence) override
    {
        std::lock_guard lock(mutex_);
        const auto size = int64_t(bytes_.size());
        if (whence == kSeekSize) return size;
        const int64_t base = whence == kSeekSet ? 0
            : whence == kSeekCur                ? int64_t(position_)
            : whence == kSeekEnd                ? size
                                                : -1;
        if (base < 0 || base + offset < 0) return -1;
        position_ = std::size_t(base + offset);
        return int64_t(position_);
    }
    void close() override
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    void hold(bool on)
    {
        std::lock_guard lock(mutex_);
        held_ = on;
        changed_.notify_all();
    }
    // Waits until a read is held at the gate.
    bool waitForHeldRead(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return waiting_ > 0 && held_; });
    }
    std::set<std::thread::id> readerThreads() const
    {
        std::lock_guard lock(mutex_);
        return readers_;
    }
    bool closed() const
    {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    const std::string bytes_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t position_ = 0;
    bool held_ = false;
    bool closed_ = false;
    int waiting_ = 0;
    std::set<std::thread::id> readers_;
};

// Keeps every engine log line, verbose ones included, while alive.
class VerboseLogSink final : public brisen::EngineLog::Sink {
public:
    static std::shared_ptr<VerboseLogSink> install()
    {
        auto sink = std::make_shared<VerboseLogSink>();
        sink->previous_ = brisen::EngineLog::setSink(sink);
        return sink;
    }
    void uninstall() { brisen::EngineLog::setSink(previous_); }
    void write(brisen::EngineLog::Category, brisen::EngineLog::Level, const std::string& message) override
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(message);
    }
    std::vector<std::string> containing(const std::string& text) const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& l : lines_)
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }

private:
    std::shared_ptr<brisen::EngineLog::Sink> previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace vezl::test
