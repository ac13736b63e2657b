#pragma once
// TraktJson: how Trakt JSON is written and read, in one place.
//
// - Field names are written in snake case ("watchedAt" -> "watched_at"); incoming keys are
//   turned into camel case before matching, so a key already in camel case matches too.
// - Dates: written as "YYYY-MM-DDTHH:MM:SS.fffZ" (UTC, three fractional digits); read in that
//   form (one to nine fractional digits, cut to the millisecond) or without fractional seconds,
//   with "Z" or a numeric offset. Anything else, a bare calendar date included, is refused:
//   QDateTime would accept a date without time, so this parser is our own and strict.
// Pure functions; any thread.
#include "app/Data/Trakt/TraktTime.h"

#include <optional>
#include <string>
#include <string_view>

namespace vezl {

class TraktJson {
public:
    static std::optional<TraktTime> parseDate(std::string_view text);
    // The fractional form, also used for the history's "start_at" query value.
    static std::string formatDate(TraktTime time);

    static std::string snakeCase(std::string_view fieldName);
    static std::string camelCase(std::string_view key);

    // The decoder's message for a date in neither form.
    static std::string unparseableDate(std::string_view text);
};

} // namespace vezl
