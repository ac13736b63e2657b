#pragma once

#include "tests/support/TestHttpServer.h"

#include <cstddef>
#include <string>

namespace vezl::test {

// A body whose bytes depend on their offset, so a shifted, repeated or truncated copy never
// compares equal.
inline std::string pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

inline TestHttpServer::Options serverOn(std::string host, bool tls = false)
{
    TestHttpServer::Options o;
    o.host = std::move(host);
    o.tls = tls;
    return o;
}

// A loopback port that was just given back, so connecting to it is refused.
inline int closedPort()
{
    TestHttpServer gone;
    return gone.port();
}

// Longer than a DNS name may be, so the resolver refuses it without sending a query.
inline const std::string unresolvableHost = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                            std::string(63, 'c') + "." + std::string(63, 'd') + ".invalid";

} // namespace vezl::test
