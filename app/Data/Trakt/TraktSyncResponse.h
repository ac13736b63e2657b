#pragma once
// TraktSyncResponse: the answer of the history and watchlist add and remove calls.
#include <cstdint>
#include <optional>

namespace vezl {

class TraktJsonReader;

struct TraktSyncResponse {
    struct Counts {
        std::optional<std::int64_t> movies;
        std::optional<std::int64_t> shows;
        std::optional<std::int64_t> seasons;
        std::optional<std::int64_t> episodes;
        bool operator==(const Counts&) const = default;
        static Counts decode(const TraktJsonReader& in);
    };

    std::optional<Counts> added;
    std::optional<Counts> deleted;
    std::optional<Counts> existing;

    bool operator==(const TraktSyncResponse&) const = default;
    static TraktSyncResponse decode(const TraktJsonReader& in);
};

} // namespace vezl
