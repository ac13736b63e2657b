#pragma once
// The storage module's one log category ("vezl.storage"): the defaults, the cloud store, the
// secret store and the atomic file writes log through it.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStorage)
