#pragma once

#include <string>

namespace plat {

// One non-fatal problem the player logged (a GStreamer WARNING, such as a failed fragment
// download that will be retried). `statusCode` is the HTTP status when the text names one,
// else -1.
struct ErrorLogEvent {
    int statusCode = -1;
    std::string domain;
    std::string uri;
    std::string comment;
};

} // namespace plat
