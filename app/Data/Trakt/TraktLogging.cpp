/*
 * Defines the lcTrakt category that the header declares, under the name "vezl.trakt".
 */
#include "app/Data/Trakt/TraktLogging.h"

Q_LOGGING_CATEGORY(lcTrakt, "vezl.trakt")
