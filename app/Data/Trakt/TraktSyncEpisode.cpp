/*
 * Encodes one episode of a sync body as a JSON object of its ids and watch time.
 */
#include "app/Data/Trakt/TraktSyncEpisode.h"

#include "app/Data/Trakt/TraktJsonWriter.h"

namespace vezl {

nlohmann::json TraktSyncEpisode::encode() const
{
    return TraktJsonWriter().put("ids", ids).put("watchedAt", watchedAt).take();
}

} // namespace vezl
