/*
 * Parses a body with BoundedJson. Any nlohmann parse exception is rethrown as TmdbDecodeError,
 * with the parser's message appended.
 */
#include "app/Data/Tmdb/TmdbDocument.h"

#include "app/Domain/BoundedJson.h"

namespace vezl {

nlohmann::json parseTmdbBody(const QByteArray& body)
{
    try {
        return BoundedJson::parse(body);
    } catch (const nlohmann::json::exception& error) {
        throw TmdbDecodeError(std::string("catalogue answer is not JSON: ") + error.what());
    }
}

} // namespace vezl
