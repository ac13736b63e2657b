/*
 * Builds a playlist error whose message is a fixed English text for its kind, followed by any
 * detail.
 */
#include "app/Data/LiveTV/IPTVError.h"

namespace vezl {

namespace {

const char* kindText(IPTVError::Kind kind)
{
    switch (kind) {
    case IPTVError::Kind::transfer: return "playlist transfer failed";
    case IPTVError::Kind::tooLarge: return "playlist too large";
    case IPTVError::Kind::badServerResponse: return "bad server response";
    case IPTVError::Kind::cannotParseResponse: return "not an M3U playlist";
    case IPTVError::Kind::cannotLoadFromNetwork: return "no playlist address to load";
    }
    // Reached only for a kind outside the enumeration.
    return "playlist error";
}

} // namespace

IPTVError::IPTVError(Kind kind, QString detail, plat::CurlTransfer::Failure failure, int status)
    : m_kind(kind)
    , m_failure(failure)
    , m_status(status)
    , m_text(kindText(kind))
{
    // For example, tooLarge with detail "12 MB" reads "playlist too large: 12 MB"; an empty detail
    // leaves just the kind text.
    if (!detail.isEmpty()) m_text += ": " + detail.toStdString();
}

} // namespace vezl
