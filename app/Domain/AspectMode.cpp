#include "app/Domain/AspectMode.h"

namespace vezl {

QString toRaw(AspectMode mode)
{
    return mode == AspectMode::zoom ? QStringLiteral("zoom") : QStringLiteral("fit");
}

std::optional<AspectMode> aspectModeFromRaw(const QString& raw)
{
    if (raw == u"fit") return AspectMode::fit;
    if (raw == u"zoom") return AspectMode::zoom;
    return std::nullopt;
}

} // namespace vezl
