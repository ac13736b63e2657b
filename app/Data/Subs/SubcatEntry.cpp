/*
 * Feeds the three fields to a hasher in declaration order, the fields operator== compares.
 */
#include "app/Data/Subs/SubcatEntry.h"

#include "app/Domain/ValueHasher.h"

namespace vezl {

void SubcatEntry::hashInto(ValueHasher& h) const
{
    h.feed(directUrl);
    h.feed(origUrl);
    h.feed(targetLang);
}

} // namespace vezl
