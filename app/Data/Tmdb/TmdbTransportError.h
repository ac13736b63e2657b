#pragma once
// TmdbTransportError: a catalogue request got no usable HTTP answer (bad address, time-out,
// connection or name failure, TLS, a body over the cap ...). `failure` says which, so the
// client can tell the retryable kinds apart. The text never holds the address.
#include "platform/Net/HttpClient.h"

#include <QString>

#include <exception>
#include <string>

namespace vezl {

class TmdbTransportError : public std::exception {
public:
    TmdbTransportError(plat::HttpClient::Failure failure, const QString& text);

    plat::HttpClient::Failure failure() const { return m_failure; }
    // Time-outs, broken or refused connections, name failures and malformed answers.
    bool isRetryable() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    plat::HttpClient::Failure m_failure;
    std::string m_what;
};

} // namespace vezl
