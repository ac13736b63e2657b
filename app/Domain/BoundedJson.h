#pragma once
// The one way the application parses JSON that comes from outside (service answers, stored and
// synced files): as nlohmann::json::parse, but a document nested deeper than kMaxNesting levels
// is refused before it is parsed, since copying, comparing or printing one recurses once per
// level and a hostile answer of a few hundred kilobytes would overflow the stack. No real
// answer comes near the limit. Pure functions, any thread.
#include <QByteArrayView>

#include <nlohmann/json.hpp>

namespace vezl::BoundedJson {

inline constexpr int kMaxNesting = 128;

// Throws nlohmann::json::parse_error for text that is not JSON or is nested too deep.
nlohmann::json parse(QByteArrayView bytes);
// A discarded value instead of any error; never throws.
nlohmann::json parseOrDiscarded(QByteArrayView bytes);

} // namespace vezl::BoundedJson
