#pragma once
// AspectMode: how the player fits the picture; the preferences keep its raw text.
#include <QString>

#include <optional>

namespace vezl {

enum class AspectMode { fit, zoom };

// "fit", "zoom".
QString toRaw(AspectMode mode);
std::optional<AspectMode> aspectModeFromRaw(const QString& raw);

} // namespace vezl
