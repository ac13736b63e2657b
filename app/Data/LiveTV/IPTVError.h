#pragma once
// IPTVError: why no playlist could be fetched. The last failed attempt's error is what a load
// throws; what() is a readable English text that holds no address.
#include "platform/Net/CurlTransfer.h"

#include <QString>

#include <exception>
#include <string>

namespace vezl {

class IPTVError : public std::exception {
public:
    enum class Kind {
        transfer,              // the request failed (refused, timed out, bad scheme ...): see failure()
        tooLarge,              // the body passed the playlist size cap
        badServerResponse,     // an HTTP status other than 200
        cannotParseResponse,   // the body holds no "#EXTINF"
        cannotLoadFromNetwork, // no request could be made: no source, or none is a URL
    };

    IPTVError(Kind kind, QString detail, plat::CurlTransfer::Failure failure = plat::CurlTransfer::Failure::none,
              int status = 0);

    Kind kind() const { return m_kind; }
    plat::CurlTransfer::Failure failure() const { return m_failure; }
    int status() const { return m_status; }
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    Kind m_kind;
    plat::CurlTransfer::Failure m_failure;
    int m_status;
    std::string m_text;
};

} // namespace vezl
