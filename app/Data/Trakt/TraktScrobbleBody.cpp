/*
 * Encodes scrobble bodies through TraktJsonWriter, so field names become snake case and absent
 * references or episode fields are left out. Each reference encodes itself as its own nested
 * object.
 */
#include "app/Data/Trakt/TraktScrobbleBody.h"

#include "app/Data/Trakt/TraktJsonWriter.h"

namespace vezl {

nlohmann::json TraktScrobbleBody::MediaRef::encode() const { return TraktJsonWriter().put("ids", ids).take(); }

nlohmann::json TraktScrobbleBody::EpisodeRef::encode() const
{
    return TraktJsonWriter().put("season", season).put("number", number).put("ids", ids).take();
}

nlohmann::json TraktScrobbleBody::encode() const
{
    return TraktJsonWriter()
        .put("movie", movie)
        .put("show", show)
        .put("episode", episode)
        .put("progress", progress)
        .take();
}

} // namespace vezl
