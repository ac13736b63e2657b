#include "app/Player/AudioTrackOption.h"

#include <QHashFunctions>

namespace vezl {

QVariantMap AudioTrackOption::toVariant() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("label"), label},
            {QStringLiteral("languageCode"), languageCode.value_or(QString())},
            {QStringLiteral("isSelected"), isSelected}};
}

} // namespace vezl

std::size_t std::hash<vezl::AudioTrackOption>::operator()(const vezl::AudioTrackOption& option) const noexcept
{
    return qHashMulti(0, option.id, option.label, option.languageCode.has_value(),
                      option.languageCode.value_or(QString()), option.isSelected);
}
