#pragma once
// TraktError: the Trakt client's own failures, told apart by kind.
//
// - rateLimited: 429 on a token-bearing call or the device-code request; `retryAfter()` is the
//   "Retry-After" seconds (1 when absent or not a finite decimal number);
// - http: a status the call does not handle otherwise (`status()`, and the call's fixed
//   `path()` without query or id);
// - badURL: the request address cannot be formed;
// - unauthorized: 401/403 on a token-bearing call or the device-code request, 400/401 on the
//   refresh, or no stored token;
// - emptyClientId: the client id or secret is not configured; nothing was sent.
// Transport failures are TraktTransportError, undecodable answers TraktDecodeError, and a
// cancelled call plat::CancellationError.
#include <QString>

#include <exception>
#include <string>

namespace vezl {

class TraktError : public std::exception {
public:
    enum class Kind { rateLimited, http, badURL, unauthorized, emptyClientId };

    static TraktError rateLimited(double retryAfter);
    static TraktError http(int status, QString path);
    static TraktError badURL();
    static TraktError unauthorized();
    static TraktError emptyClientId();

    Kind kind() const { return m_kind; }
    double retryAfter() const { return m_retryAfter; }
    int status() const { return m_status; }
    const QString& path() const { return m_path; }

    const char* what() const noexcept override { return m_text.c_str(); }

private:
    TraktError(Kind kind, double retryAfter, int status, QString path);

    Kind m_kind;
    double m_retryAfter = 0;
    int m_status = 0;
    QString m_path;
    std::string m_text;
};

} // namespace vezl
