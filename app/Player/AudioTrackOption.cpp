/*
 * Hashes an audio option over the same four fields its defaulted operator== compares.
 */
#include "app/Player/AudioTrackOption.h"

#include <QHashFunctions>

std::size_t std::hash<vezl::AudioTrackOption>::operator()(const vezl::AudioTrackOption& option) const noexcept
{
    // The presence flag is hashed beside the code, so an absent code and an empty one differ.
    return qHashMulti(0, option.id, option.label, option.languageCode.has_value(),
                      option.languageCode.value_or(QString()), option.isSelected);
}
