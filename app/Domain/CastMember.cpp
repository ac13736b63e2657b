/*
 * Gives CastMember its hash and equality: hashInto feeds id, name, character and profileUrl to a
 * ValueHasher in that order. Equality compares the id with == and the three texts through
 * sameText.
 */
#include "app/Domain/CastMember.h"

#include "app/Domain/ValueHasher.h"

namespace vezl {

void CastMember::hashInto(ValueHasher& hasher) const
{
    hasher.feed(id);
    hasher.feed(name);
    hasher.feed(character);
    hasher.feed(profileUrl);
}

bool operator==(const CastMember& a, const CastMember& b)
{
    return a.id == b.id && sameText(a.name, b.name) && sameText(a.character, b.character) &&
        sameText(a.profileUrl, b.profileUrl);
}

} // namespace vezl

// Each call starts a fresh ValueHasher, so the result depends only on the value and not on earlier
// calls.
std::size_t std::hash<vezl::CastMember>::operator()(const vezl::CastMember& value) const noexcept
{
    vezl::ValueHasher hasher;
    hasher.feed(value);
    return hasher.result();
}
