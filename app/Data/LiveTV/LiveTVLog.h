#pragma once
// The live-TV module's one log category ("vezl.livetv").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLiveTV)
