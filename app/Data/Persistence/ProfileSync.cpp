#include "app/Data/Persistence/ProfileSync.h"

namespace vezl {

void ProfileSync::deleteProfileCloud(plat::CloudKeyValueStore& cloud, const QString& profileId)
{
    cloud.remove(progressBucket(profileId));
    cloud.remove(watchlistBucket(profileId));
    cloud.remove(traktBucket(profileId));
    cloud.synchronize();
}

} // namespace vezl
