/*
 * Defines the live-TV log category the header declares, named "vezl.livetv".
 */
#include "app/Data/LiveTV/LiveTVLog.h"

Q_LOGGING_CATEGORY(lcLiveTV, "vezl.livetv")
