#pragma once
// StreamRequest: what the stream sources are asked for (a film, or one episode of a series),
// with the subtitle wishes and the start position. Compared and hashed field by field.
#include "app/Domain/ContentType.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vezl {

class ValueHasher;

struct StreamRequest {
    ContentType type = ContentType::movie;
    QString imdbId;
    std::optional<std::int64_t> tmdbId;
    QString title;
    std::optional<std::int64_t> season;
    std::optional<std::int64_t> episode;
    QString subLang;
    bool subDefault = false;
    std::int64_t resumeAt = 0; // whole seconds

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const StreamRequest& a, const StreamRequest& b);
};

} // namespace vezl

template <>
struct std::hash<vezl::StreamRequest> {
    std::size_t operator()(const vezl::StreamRequest& value) const noexcept;
};
