#pragma once
// ImdbSuggestResponse: the title-suggestion service's answer for a typed query. Entries whose
// id is not text fail the whole document; a document without "d" has no entries.
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace vezl {

struct ImdbSuggestResponse {
    struct Entry {
        std::optional<QString> id;  // an IMDb id; only "tt" ids name titles
        std::optional<QString> qid; // the kind of the suggested item

        static Entry decode(const nlohmann::json& json);
    };

    std::optional<std::vector<Entry>> d;

    static ImdbSuggestResponse decode(const nlohmann::json& json);
};

} // namespace vezl
