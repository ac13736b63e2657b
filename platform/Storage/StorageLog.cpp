/*
 * Defines the lcStorage category that StorageLog.h declares.
 */
#include "platform/Storage/StorageLog.h"

Q_LOGGING_CATEGORY(lcStorage, "vezl.storage")
