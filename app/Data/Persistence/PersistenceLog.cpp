/*
 * Defines the log category that the header declares for the stores.
 */
#include "app/Data/Persistence/PersistenceLog.h"

Q_LOGGING_CATEGORY(lcPersistence, "vezl.persistence")
