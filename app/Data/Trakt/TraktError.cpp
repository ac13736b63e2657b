/*
 * Builds TraktError values through one factory per kind; each factory fills only the fields its
 * kind uses and leaves the rest zero or empty.
 */
#include "app/Data/Trakt/TraktError.h"

#include <utility>

namespace vezl {

TraktError::TraktError(Kind kind, double retryAfter, int status, QString path)
    : m_kind(kind)
    , m_retryAfter(retryAfter)
    , m_status(status)
    , m_path(std::move(path))
{
    // The message is composed once here, so what() can return a pointer into m_text that stays
    // valid as long as the error does.
    switch (kind) {
    // std::to_string prints a double with six decimals, so a retryAfter of 1 reads "1.000000 s".
    case Kind::rateLimited: m_text = "Trakt rate limit, retry after " + std::to_string(retryAfter) + " s"; break;
    case Kind::http: m_text = "Trakt HTTP " + std::to_string(status) + " on " + m_path.toStdString(); break;
    case Kind::badURL: m_text = "Trakt request address cannot be formed"; break;
    case Kind::unauthorized: m_text = "Trakt authorisation refused"; break;
    case Kind::emptyClientId: m_text = "Trakt client is not configured"; break;
    }
}

TraktError TraktError::rateLimited(double retryAfter) { return {Kind::rateLimited, retryAfter, 0, {}}; }
TraktError TraktError::http(int status, QString path) { return {Kind::http, 0, status, std::move(path)}; }
TraktError TraktError::badURL() { return {Kind::badURL, 0, 0, {}}; }
TraktError TraktError::unauthorized() { return {Kind::unauthorized, 0, 0, {}}; }
TraktError TraktError::emptyClientId() { return {Kind::emptyClientId, 0, 0, {}}; }

} // namespace vezl
