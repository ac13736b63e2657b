#pragma once
// TraktTransportError: a Trakt request that got no whole HTTP answer (refused, timed out, TLS,
// offline ...). The text is the transport's, which holds no URL.
#include "platform/Net/HttpClient.h"

#include <stdexcept>
#include <string>

namespace vezl {

class TraktTransportError : public std::runtime_error {
public:
    TraktTransportError(plat::HttpClient::Failure failure, const std::string& text)
        : std::runtime_error(text)
        , m_failure(failure)
    {
    }
    plat::HttpClient::Failure failure() const { return m_failure; }

private:
    plat::HttpClient::Failure m_failure;
};

} // namespace vezl
