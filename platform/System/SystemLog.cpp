/*
 * Defines the system module's "vezl.system" logging category for the program.
 */
#include "platform/System/SystemLog.h"

Q_LOGGING_CATEGORY(lcSystem, "vezl.system")
