/*
 * Defines the logging category that the header declares.
 */
#include "app/Player/PlayerLog.h"

namespace vezl {
Q_LOGGING_CATEGORY(lcPlayer, "vezl.player")
}
