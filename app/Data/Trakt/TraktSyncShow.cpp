/*
 * Encodes a series body as nested JSON: the series ids, then its seasons by number, then each
 * season's episodes by number with their watch times.
 */
#include "app/Data/Trakt/TraktSyncShow.h"

#include "app/Data/Trakt/TraktJsonWriter.h"

namespace vezl {

nlohmann::json TraktSyncShow::Season::Episode::encode() const
{
    return TraktJsonWriter().put("number", number).put("watchedAt", watchedAt).take();
}

nlohmann::json TraktSyncShow::Season::encode() const
{
    return TraktJsonWriter().put("number", number).put("episodes", episodes).take();
}

nlohmann::json TraktSyncShow::encode() const
{
    return TraktJsonWriter().put("ids", ids).put("seasons", seasons).take();
}

} // namespace vezl
