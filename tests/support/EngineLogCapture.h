#pragma once

#include "engine/Diagnostics/EngineLog.h"

#include <algorithm>
#include <mutex>
#include <string>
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

} // namespace vezl::test
