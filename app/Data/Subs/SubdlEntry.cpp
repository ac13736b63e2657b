/*
 * Turns one JSON object of a SubDL answer into a SubdlEntry and feeds every field of it into a
 * ValueHasher. Each key is read on its own through LenientJson, the FlexInt and FlexBool readers
 * or the strict boolean reader, so one malformed key never rejects the row. Nested "unpack_files"
 * rows are read recursively, with the depth passed down so recursion stops at maxDepth. Hashing
 * follows the same field order as the struct, recursing into the unpacked files.
 */
#include "app/Data/Subs/SubdlEntry.h"

#include "app/Data/Subs/LenientJson.h"
#include "app/Domain/ValueHasher.h"

#include <nlohmann/json.hpp>

namespace vezl {

namespace {

// A hostile answer could nest "unpack_files" deeply enough to exhaust the stack.
constexpr int maxDepth = 8;

// An absent key gives absent; a present one is handed whole to Flex::fromJson, which decides what
// it accepts.
template <typename Flex>
std::optional<Flex> flex(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return Flex::fromJson(*it);
}

std::optional<bool> boolean(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    // Only a real JSON boolean is taken; a string such as "true" or a number gives absent.
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

QList<SubdlEntry> unpacked(const nlohmann::json& object, int depth)
{
    const auto it = object.find("unpack_files");
    // Depth counts from 0 at the top row, so rows at depth 8 keep no files: at most eight nested
    // levels are read below the top.
    if (it == object.end() || !it->is_array() || depth >= maxDepth) return {};
    QList<SubdlEntry> files;
    for (const auto& element : *it) {
        auto file = SubdlEntry::fromJson(element, depth + 1);
        // One element that is not an object drops the whole list, not just that element.
        if (!file) return {};
        files.append(std::move(*file));
    }
    return files;
}

void feed(ValueHasher& h, const std::optional<FlexInt>& v)
{
    // Feeding the presence flag first keeps an absent value apart from a present zero or false.
    h.feed(v.has_value());
    if (v) h.feed(v->value);
}

void feed(ValueHasher& h, const std::optional<FlexBool>& v)
{
    h.feed(v.has_value());
    if (v) h.feed(v->value);
}

} // namespace

std::optional<SubdlEntry> SubdlEntry::fromJson(const nlohmann::json& value, int depth)
{
    if (!value.is_object()) return std::nullopt;
    using LenientJson::string;
    SubdlEntry e;
    e.url = string(value, "url").value_or(QString());
    e.name = string(value, "name");
    e.releaseName = string(value, "release_name");
    e.author = string(value, "author");
    e.hi = boolean(value, "hi");
    e.language = string(value, "language");
    e.format = string(value, "format");
    e.seasonRaw = flex<FlexInt>(value, "season");
    e.episodeRaw = flex<FlexInt>(value, "episode");
    e.episodeFromRaw = flex<FlexInt>(value, "episode_from");
    e.episodeEndRaw = flex<FlexInt>(value, "episode_end");
    e.fullSeasonRaw = flex<FlexBool>(value, "full_season");
    e.unpackFiles = unpacked(value, depth);
    return e;
}

void SubdlEntry::hashInto(ValueHasher& h) const
{
    h.feed(url);
    h.feed(name);
    h.feed(releaseName);
    h.feed(author);
    h.feed(hi);
    h.feed(language);
    h.feed(format);
    feed(h, seasonRaw);
    feed(h, episodeRaw);
    feed(h, episodeFromRaw);
    feed(h, episodeEndRaw);
    feed(h, fullSeasonRaw);
    // The count goes in before the files so that rows with different nestings of the same files
    // hash differently.
    h.feed(static_cast<std::int64_t>(unpackFiles.size()));
    for (const auto& file : unpackFiles) file.hashInto(h);
}

} // namespace vezl
