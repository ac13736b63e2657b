/*
 * Copies a profile record's display fields into a badge.
 */
#include "app/App/ProfileBadge.h"

namespace vezl {

ProfileBadge ProfileBadge::of(const ProfileRecord& record)
{
    // The mask keeps only the low 24 bits, so any top byte is dropped.
    return {record.id, record.name, record.avatarSymbol, QColor::fromRgb(record.colorHex & 0xFFFFFFu), record.isKids};
}

} // namespace vezl
