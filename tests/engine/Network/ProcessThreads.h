#pragma once
// Counts of this process's threads (by name) and open file descriptors, read from /proc.
#include <filesystem>
#include <fstream>
#include <string>

namespace vezl::test {

inline int threadsNamed(const std::string& prefix)
{
    int count = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) == 0) ++count;
    }
    return count;
}

inline int openDescriptors()
{
    int count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++count;
    return count;
}

} // namespace vezl::test
