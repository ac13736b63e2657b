/*
 * Gives Genre a hash and equality over id and name. hashInto feeds both to a ValueHasher, and
 * equality compares the id with == and the name through sameText.
 */
#include "app/Domain/Genre.h"

#include "app/Domain/ValueHasher.h"

namespace vezl {

void Genre::hashInto(ValueHasher& hasher) const
{
    hasher.feed(id);
    hasher.feed(name);
}

bool operator==(const Genre& a, const Genre& b) { return a.id == b.id && sameText(a.name, b.name); }

} // namespace vezl

std::size_t std::hash<vezl::Genre>::operator()(const vezl::Genre& value) const noexcept
{
    vezl::ValueHasher hasher;
    hasher.feed(value);
    return hasher.result();
}
