/*
 * Defines the two logging categories the header declares, under the "vezl.subs" prefix.
 */
#include "app/Data/Subs/SubsLogging.h"

Q_LOGGING_CATEGORY(lcSubsZip, "vezl.subs.zip")
Q_LOGGING_CATEGORY(lcSubsNet, "vezl.subs.net")
