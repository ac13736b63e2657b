#include "app/Data/Tmdb/TmdbDocument.h"

namespace vezl {

nlohmann::json parseTmdbBody(const QByteArray& body)
{
    try {
        return nlohmann::json::parse(body.cbegin(), body.cend());
    } catch (const nlohmann::json::exception& error) {
        throw TmdbDecodeError(std::string("catalogue answer is not JSON: ") + error.what());
    }
}

} // namespace vezl
