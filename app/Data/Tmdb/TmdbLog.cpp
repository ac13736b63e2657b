/*
 * Defines the logging category that the catalogue code writes its debug lines to.
 */
#include "app/Data/Tmdb/TmdbLog.h"

namespace vezl {

Q_LOGGING_CATEGORY(lcTmdbLog, "vezl.tmdb")

} // namespace vezl
