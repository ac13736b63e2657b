#pragma once
// The media module's one logging category, "vezl.media": the player's pipeline, its item state
// and its failures. Debug lines are events (loads, state changes, pipeline warnings), never
// per-frame output, and are off unless enabled (QT_LOGGING_RULES="vezl.media.debug=true").
#include <QLoggingCategory>

#include <string>
#include <string_view>

namespace plat {

Q_DECLARE_LOGGING_CATEGORY(lcMedia)

// `text` with every http(s) URL in it redacted (redactUrl()): GStreamer's messages and debug
// strings quote the URL they failed on, query and user info included.
std::string redactUrlsIn(std::string_view text);

} // namespace plat
