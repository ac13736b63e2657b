#pragma once
// The media module's one logging category, "vezl.media": the player's pipeline, its item state
// and its failures. Debug lines are events (loads, state changes, pipeline warnings), never
// per-frame output, and are off unless enabled (QT_LOGGING_RULES="vezl.media.debug=true").
#include <QLoggingCategory>

namespace plat {

Q_DECLARE_LOGGING_CATEGORY(lcMedia)

} // namespace plat
