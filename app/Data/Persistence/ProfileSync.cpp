/*
 * Tombstone maps read each value through recordjson::toInt64. A deleted profile's three cloud
 * buckets are removed before a single synchronize.
 */
#include "app/Data/Persistence/ProfileSync.h"

#include "app/Domain/RecordJson.h"

namespace vezl {

std::optional<ProfileSync::Map<std::int64_t>> ProfileSync::decodeTimes(const QByteArray& bytes)
{
    return decode<std::int64_t>(bytes, recordjson::toInt64);
}

void ProfileSync::deleteProfileCloud(plat::CloudKeyValueStore& cloud, const QString& profileId)
{
    cloud.remove(progressBucket(profileId));
    cloud.remove(watchlistBucket(profileId));
    cloud.remove(traktBucket(profileId));
    cloud.synchronize();
}

} // namespace vezl
