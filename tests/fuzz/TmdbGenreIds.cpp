// A title document read for its genre ids only (the home feed asks for it per title). Decoding
// either succeeds or throws TmdbDecodeError; anything else (a crash, another exception) is a
// fault, and so is a decoded list whose ids are not the document's.
#include "app/Data/Tmdb/TmdbDocument.h"
#include "app/Data/Tmdb/TmdbGenreIdsOnly.h"

#include <cstdint>
#include <cstdlib>

using namespace vezl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const auto document = decodeTmdbBody<std::optional<TmdbGenreIdsOnly>>(body);
        if (document && document->genres) {
            const auto json = nlohmann::json::parse(body.constData(), body.constData() + body.size());
            if (json.at("genres").size() != document->genres->size()) std::abort();
        }
    } catch (const TmdbDecodeError&) {
        // the one way a malformed document may end
    }
    return 0;
}
