/*
 * Encodes one film of a sync body as a JSON object of its ids and watch time.
 */
#include "app/Data/Trakt/TraktSyncMovie.h"

#include "app/Data/Trakt/TraktJsonWriter.h"

namespace vezl {

nlohmann::json TraktSyncMovie::encode() const
{
    return TraktJsonWriter().put("ids", ids).put("watchedAt", watchedAt).take();
}

} // namespace vezl
