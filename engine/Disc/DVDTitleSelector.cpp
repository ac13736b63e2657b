/*
 * Turns a VIDEO_TS listing into title-set groups. Each name is parsed as VTS_<set>_<part>.VOB,
 * content parts are bucketed by set and put in part order, and the sets are ranked by their summed
 * byte length.
 */
#include "engine/Disc/DVDTitleSelector.h"

#include "engine/Disc/DiscText.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace brisen::DVDTitleSelector {

namespace {

std::optional<int64_t> decimal(std::string_view text)
{
    // A leading '+' is accepted once; "+-5" is rejected, since from_chars would otherwise read the
    // minus.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') return std::nullopt;
    }
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters or an out-of-range value fail the whole piece.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::optional<std::pair<int64_t, int64_t>> parseVOBName(const std::string& name)
{
    const std::string up = DiscText::upper(name);
    if (up.size() < 8 || up.compare(0, 4, "VTS_") != 0 || up.compare(up.size() - 4, 4, ".VOB") != 0)
        return std::nullopt;
    const std::string middle = up.substr(4, up.size() - 8);
    std::vector<std::string_view> pieces;
    size_t from = 0;
    // Underscores split the middle and empty pieces are dropped, so "VTS__01_1.VOB" still gives
    // (1, 1); exactly two pieces are required.
    while (from <= middle.size()) {
        const size_t cut = std::min(middle.find('_', from), middle.size());
        if (cut > from) pieces.emplace_back(middle.data() + from, cut - from);
        from = cut + 1;
    }
    if (pieces.size() != 2) return std::nullopt;
    const auto title = decimal(pieces[0]);
    const auto part = decimal(pieces[1]);
    if (!title || !part) return std::nullopt;
    return std::pair{*title, *part};
}

std::vector<VOBGroup> enumerateTitleVOBGroups(const std::vector<DiscFile>& files)
{
    std::map<int64_t, std::vector<std::pair<int64_t, DiscFile>>> byTitle;
    for (const DiscFile& f : files) {
        const auto parsed = parseVOBName(f.name);
        // Parts below 1 are left out.
        if (parsed && parsed->second > 0) byTitle[parsed->first].emplace_back(parsed->second, f);
    }
    std::vector<std::pair<int64_t, VOBGroup>> groups; // (total bytes, group)
    for (auto& [vtsn, parts] : byTitle) {
        // The sort is stable, so files sharing a part number keep their listing order.
        std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        VOBGroup g{vtsn, {}};
        int64_t total = 0;
        for (auto& [part, file] : parts) {
            total += file.length;
            g.vobs.push_back(std::move(file));
        }
        groups.emplace_back(total, std::move(g));
    }
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        // Largest total comes first; equal totals fall back to the lower title set number.
        return a.first != b.first ? a.first > b.first : a.second.vtsn < b.second.vtsn;
    });
    std::vector<VOBGroup> out;
    for (auto& [total, g] : groups) out.push_back(std::move(g));
    return out;
}

} // namespace brisen::DVDTitleSelector
