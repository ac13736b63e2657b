#pragma once
// Pieces shared by the AVIOReader source files; not part of the reader's interface.

#include "engine/IO/HTTP/AVIOReader.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

namespace brisen {

namespace http_detail {

inline constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();

inline int64_t nowNs() { return AVIOReader::Clock::now().time_since_epoch().count(); }

inline std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

inline double msSince(AVIOReader::Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(AVIOReader::Clock::now() - start).count();
}

// The statuses by which a source refuses us for good: asking again, or elsewhere, would be
// answered the same way.
inline bool isGone(long status) { return status == 401 || status == 403 || status == 404 || status == 410; }

// A number of seconds as the reader's log lines show it: at least one decimal ("2.0", "2.5").
inline std::string decimalText(double v)
{
    std::string s = std::to_string(v);
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.push_back('0');
    return s;
}

} // namespace http_detail

// One persistent connection: its thread, the token that cancels its transfer, its number.
struct AVIOReader::Connection {
    int generation = 0;
    plat::CancelToken token;
    std::thread thread;
    std::atomic<bool> done{false};
};

// The outcome of a blocking request: an answer (head and body), or why there was none.
struct AVIOReader::SyncResult {
    std::optional<plat::CurlTransfer::ResponseHead> head;
    std::vector<uint8_t> body;
    // The transport failure, for logs; empty when the wait ended before the request did.
    std::string error;
    bool answered() const { return head.has_value(); }
};

} // namespace brisen
