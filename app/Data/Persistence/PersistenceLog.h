#pragma once
// The stores' one log category ("vezl.persistence").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPersistence)
