#pragma once
// The Trakt module's log category. Lines name calls by method, fixed path and status only:
// never a token, code, secret, body or query.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTrakt)
