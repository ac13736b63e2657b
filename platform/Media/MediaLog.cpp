#include "platform/Media/MediaLog.h"

namespace plat {

Q_LOGGING_CATEGORY(lcMedia, "vezl.media", QtInfoMsg)

} // namespace plat
