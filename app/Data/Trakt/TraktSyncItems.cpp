/*
 * Tests and encodes the add or remove body that holds films, series and episodes.
 */
#include "app/Data/Trakt/TraktSyncItems.h"

#include "app/Data/Trakt/TraktJsonWriter.h"

namespace vezl {

// An absent list and an empty one count alike, so a body whose three lists are all absent or empty
// is empty.
bool TraktSyncItems::isEmpty() const
{
    return (!movies || movies->empty()) && (!shows || shows->empty()) && (!episodes || episodes->empty());
}

nlohmann::json TraktSyncItems::encode() const
{
    return TraktJsonWriter().put("movies", movies).put("shows", shows).put("episodes", episodes).take();
}

} // namespace vezl
