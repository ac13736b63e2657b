#pragma once

#include <QLoggingCategory>

// The system module's one category ("vezl.system"): configuration, fonts, opening URLs, updates.
Q_DECLARE_LOGGING_CATEGORY(lcSystem)
