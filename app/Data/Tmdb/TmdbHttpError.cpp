/*
 * The what() text is built once at construction, e.g. "catalogue answered HTTP 404".
 */
#include "app/Data/Tmdb/TmdbHttpError.h"

namespace vezl {

TmdbHttpError::TmdbHttpError(std::int64_t statusCode, QString path)
    : m_statusCode(statusCode)
    , m_path(std::move(path))
    , m_what("catalogue answered HTTP " + std::to_string(statusCode))
{
}

} // namespace vezl
