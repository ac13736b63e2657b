#pragma once

#include "platform/Net/CurlTransfer.h"

#include <stdexcept>
#include <string>

namespace brisen {

// A request of the live ingest that failed below HTTP (time-out, refused or dropped connection,
// name lookup, TLS, a malformed answer). Its text is the transport's readable message, which
// never holds the URL. The playlist fetch retries it within its budget and the segment fetch
// counts it as a failed attempt; the ingest loop ends on it as an unreachable playlist.
class HLSTransportError : public std::runtime_error {
public:
    HLSTransportError(plat::CurlTransfer::Failure failure, const std::string& message)
        : std::runtime_error(message)
        , failure_(failure)
    {
    }
    plat::CurlTransfer::Failure failure() const { return failure_; }

private:
    plat::CurlTransfer::Failure failure_;
};

} // namespace brisen
