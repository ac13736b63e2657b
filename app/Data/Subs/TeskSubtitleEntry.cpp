/*
 * Reads one subtitle entry from a JSON object through lenient string look-ups, and feeds its four
 * fields to a hasher in declaration order.
 */
#include "app/Data/Subs/TeskSubtitleEntry.h"

#include "app/Data/Subs/LenientJson.h"
#include "app/Domain/ValueHasher.h"

#include <nlohmann/json.hpp>

namespace vezl {

std::optional<TeskSubtitleEntry> TeskSubtitleEntry::fromJson(const nlohmann::json& value)
{
    if (!value.is_object()) return std::nullopt;
    using LenientJson::string;
    TeskSubtitleEntry e;
    // Label and file turn an absent result into an empty string, while type and source keep their
    // absence.
    e.label = string(value, "label").value_or(QString());
    e.file = string(value, "file").value_or(QString());
    e.type = string(value, "type");
    e.source = string(value, "source");
    return e;
}

void TeskSubtitleEntry::hashInto(ValueHasher& h) const
{
    h.feed(label);
    h.feed(file);
    h.feed(type);
    h.feed(source);
}

} // namespace vezl
