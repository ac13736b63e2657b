#pragma once
// ValueHasher: the one way catalogue values are hashed, so that values that compare equal
// always hash alike. Texts are fed in a canonical (NFC) form because equal texts are compared
// as canonically equivalent; doubles feed their bit pattern with -0 folded onto +0; optionals
// feed a presence marker, lists their length, before their contents.
//
// Hashes are for in-process containers only; nothing stores them.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

// Whether two texts are canonically equivalent (the same text in any Unicode normal form).
bool sameText(const QString& a, const QString& b);
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b);

class ValueHasher {
public:
    void feed(std::int64_t value);
    void feed(bool value);
    void feed(double value);
    void feed(const QString& text);

    template <typename T>
    void feed(const std::optional<T>& value)
    {
        if (value) {
            feed(std::int64_t{1});
            feed(*value);
        } else {
            feed(std::int64_t{0});
        }
    }

    template <typename T>
    void feed(const std::vector<T>& list)
    {
        feed(static_cast<std::int64_t>(list.size()));
        for (const auto& element : list) feed(element);
    }

    // For records that know how to feed themselves (`void hashInto(ValueHasher&) const`).
    template <typename T>
    auto feed(const T& record) -> decltype(record.hashInto(*this), void())
    {
        record.hashInto(*this);
    }

    std::size_t result() const { return static_cast<std::size_t>(m_state); }

private:
    void mix(std::uint64_t word);
    std::uint64_t m_state = 0x9e3779b97f4a7c15ull;
};

} // namespace vezl
