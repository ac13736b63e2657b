#pragma once
// The catalogue module's log category, "vezl.tmdb". Lines never hold a token, a query text or
// a full address.
#include <QLoggingCategory>

namespace vezl {

Q_DECLARE_LOGGING_CATEGORY(lcTmdbLog)

} // namespace vezl
