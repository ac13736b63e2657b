#pragma once

#include "engine/Diagnostics/EngineLog.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vezl::test {

// Collects the engine's log lines while alive (for tests that link the engine).
class EngineLogCapture {
public:
    EngineLogCapture()
    {
        brisen::EngineLog::setHandler([this](const std::string& line) {
            std::lock_guard guard(mutex_);
            lines_.push_back(line);
        });
    }
    ~EngineLogCapture() { brisen::EngineLog::setHandler(nullptr); }
    EngineLogCapture(const EngineLogCapture&) = delete;
    EngineLogCapture& operator=(const EngineLogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    std::vector<std::string> matching(const std::string& prefix) const
    {
        std::lock_guard guard(mutex_);
        std::vector<std::string> out;
        for (const auto& l : lines_)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    bool has(const std::string& line) const
    {
        std::lock_guard guard(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    // The latest line starting with prefix, or "" when none does.
    std::string last(const std::string& prefix) const
    {
        std::lock_guard guard(mutex_);
        for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
            if (it->rfind(prefix, 0) == 0) return *it;
        return {};
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Collects what reaches the engine's system-log sink while alive, with each line's level: the
// place where verbose lines go (the handler above never sees them).
class EngineSinkCapture {
public:
    EngineSinkCapture()
        : sink_(std::make_shared<Recorder>())
        , previous_(brisen::EngineLog::setSink(sink_))
    {
    }
    ~EngineSinkCapture() { brisen::EngineLog::setSink(previous_); }
    EngineSinkCapture(const EngineSinkCapture&) = delete;
    EngineSinkCapture& operator=(const EngineSinkCapture&) = delete;

    // The level of every time `line` was written, in order.
    std::vector<brisen::EngineLog::Level> written(const std::string& line) const
    {
        std::lock_guard guard(sink_->mutex);
        std::vector<brisen::EngineLog::Level> out;
        for (const auto& [level, text] : sink_->lines)
            if (text == line) out.push_back(level);
        return out;
    }

private:
    struct Recorder final : brisen::EngineLog::Sink {
        std::mutex mutex;
        std::vector<std::pair<brisen::EngineLog::Level, std::string>> lines;
        void write(brisen::EngineLog::Category, brisen::EngineLog::Level level, const std::string& message) override
        {
            std::lock_guard guard(mutex);
            lines.emplace_back(level, message);
        }
    };
    std::shared_ptr<Recorder> sink_;
    std::shared_ptr<brisen::EngineLog::Sink> previous_;
};

} // namespace vezl::test
