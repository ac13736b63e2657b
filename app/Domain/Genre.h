#pragma once
// Genre: one genre of a title, named in the language the details were asked in.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vezl {

class ValueHasher;

struct Genre {
    std::int64_t id = 0;
    QString name;

    void hashInto(ValueHasher& hasher) const;
    friend bool operator==(const Genre& a, const Genre& b);
};

} // namespace vezl

template <>
struct std::hash<vezl::Genre> {
    std::size_t operator()(const vezl::Genre& value) const noexcept;
};
