/*
 * Maps each error kind to its message and stores the UTF-8 form at construction, so what() returns
 * a pointer that lives as long as the error.
 */
#include "app/Data/Streaming/AddonInstallError.h"

namespace vezl {

AddonInstallError::AddonInstallError(Kind kind)
    : m_kind(kind)
    , m_what(description(kind).toStdString())
{
}

QString AddonInstallError::description() const { return description(m_kind); }

QString AddonInstallError::description(Kind kind)
{
    switch (kind) {
    case Kind::badUrl: return QStringLiteral("الرابط غير صالح — يجب أن يكون https");
    case Kind::unreachable: return QStringLiteral("تعذر الوصول إلى الإضافة");
    case Kind::notAStremioAddon: return QStringLiteral("هذا الرابط ليس إضافة بث متوافقة");
    }
    // Reached only for a value outside the enumerators, which gets an empty message.
    return {};
}

} // namespace vezl
