#pragma once
// The logging category of the playback adapters and the player model: "vezl.player".
#include <QLoggingCategory>

namespace vezl {
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)
}
