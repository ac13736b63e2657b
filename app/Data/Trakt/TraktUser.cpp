/*
 * Decodes the user answer: the user name is required and the display name is optional.
 */
#include "app/Data/Trakt/TraktUser.h"

#include "app/Data/Trakt/TraktJsonReader.h"

namespace vezl {

TraktUser TraktUser::decode(const TraktJsonReader& in)
{
    return {in.required<QString>("username"), in.optional<QString>("name")};
}

} // namespace vezl
