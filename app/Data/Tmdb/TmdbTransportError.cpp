#include "app/Data/Tmdb/TmdbTransportError.h"

namespace vezl {

TmdbTransportError::TmdbTransportError(plat::HttpClient::Failure failure, const QString& text)
    : m_failure(failure)
    , m_what(std::string("catalogue request failed: ") + plat::HttpClient::toString(failure))
{
    const std::string detail = text.toStdString();
    if (!detail.empty() && detail != plat::HttpClient::toString(failure)) m_what += " (" + detail + ")";
}

bool TmdbTransportError::isRetryable() const
{
    using F = plat::HttpClient::Failure;
    switch (m_failure) {
    case F::timedOut:
    case F::connection: // refused, reset mid-answer, or bytes that were not HTTP
    case F::dns:
    case F::protocol: return true;
    case F::none:
    case F::cancelled:
    case F::tls:
    case F::bodyTooLarge:
    case F::badScheme:
    case F::badUrl:
    case F::tooManyRedirects:
    case F::offline: // a missing connection is not worth three tries
        return false;
    }
    return false;
}

} // namespace vezl
