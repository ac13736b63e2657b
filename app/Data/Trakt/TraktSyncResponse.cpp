/*
 * Decodes a sync answer into its added, deleted and existing counts. Every group and every count
 * is read as optional.
 */
#include "app/Data/Trakt/TraktSyncResponse.h"

#include "app/Data/Trakt/TraktJsonReader.h"

namespace vezl {

TraktSyncResponse::Counts TraktSyncResponse::Counts::decode(const TraktJsonReader& in)
{
    return {in.optional<std::int64_t>("movies"), in.optional<std::int64_t>("shows"),
            in.optional<std::int64_t>("seasons"), in.optional<std::int64_t>("episodes")};
}

TraktSyncResponse TraktSyncResponse::decode(const TraktJsonReader& in)
{
    return {in.optional<Counts>("added"), in.optional<Counts>("deleted"), in.optional<Counts>("existing")};
}

} // namespace vezl
