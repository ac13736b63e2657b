/*
 * Defines the dispatch log category that the header declares.
 */
#include "platform/Dispatch/DispatchLog.h"

Q_LOGGING_CATEGORY(lcDispatch, "vezl.dispatch")
