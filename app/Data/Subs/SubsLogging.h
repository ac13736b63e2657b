#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSubsZip)
// The subtitle services' requests: failures at debug level, URLs redacted, never a key.
Q_DECLARE_LOGGING_CATEGORY(lcSubsNet)
