#pragma once
// The dispatch module's one log category ("vezl.dispatch"): work that failed or was dropped on
// a queue, a pool, the timers or a spawned task.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDispatch)
