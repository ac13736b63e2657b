/*
 * Reads one Wyzie answer row from a JSON object through lenient string look-ups, and feeds all
 * five fields to a hasher in declaration order.
 */
#include "app/Data/Subs/WyzieEntry.h"

#include "app/Data/Subs/LenientJson.h"
#include "app/Domain/ValueHasher.h"

#include <nlohmann/json.hpp>

namespace vezl {

std::optional<WyzieEntry> WyzieEntry::fromJson(const nlohmann::json& value)
{
    if (!value.is_object()) return std::nullopt;
    using LenientJson::string;
    WyzieEntry e;
    // A missing url becomes an empty string, which the client's row decoding skips; the other four
    // fields stay optional.
    e.url = string(value, "url").value_or(QString());
    e.format = string(value, "format");
    e.encoding = string(value, "encoding");
    e.display = string(value, "display");
    e.media = string(value, "media");
    return e;
}

void WyzieEntry::hashInto(ValueHasher& h) const
{
    h.feed(url);
    h.feed(format);
    h.feed(encoding);
    h.feed(display);
    h.feed(media);
}

} // namespace vezl
