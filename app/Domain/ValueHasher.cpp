/*
 * Implements canonical text comparison, the hasher's mixing step, and its feeds for integers,
 * booleans, doubles and texts. The header's template feeds for optionals, lists and records all
 * reduce to these.
 */
#include "app/Domain/ValueHasher.h"

#include <QByteArray>

#include <bit>

namespace vezl {

bool sameText(const QString& a, const QString& b)
{
    // Identical code units skip the cost of normalising both texts.
    if (a == b) return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // Absent equals only absent; two present texts fall through to the canonical test.
    if (a.has_value() != b.has_value()) return false;
    return !a || sameText(*a, *b);
}

void ValueHasher::mix(std::uint64_t word)
{
    // splitmix64 finaliser over the running state: cheap and well spread.
    std::uint64_t z = m_state ^ (word + 0x9e3779b97f4a7c15ull + (m_state << 6) + (m_state >> 2));
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    m_state = z ^ (z >> 31);
}

// A signed value is reinterpreted as its unsigned bit pattern, so -1 mixes as all ones.
void ValueHasher::feed(std::int64_t value) { mix(static_cast<std::uint64_t>(value)); }

void ValueHasher::feed(bool value) { mix(value ? 1u : 0u); }

void ValueHasher::feed(double value)
{
    if (value == 0.0) value = 0.0; // -0 and +0 compare equal, so they must hash alike
    mix(std::bit_cast<std::uint64_t>(value));
}

void ValueHasher::feed(const QString& text)
{
    const QByteArray bytes = text.normalized(QString::NormalizationForm_C).toUtf8();
    // The byte length comes first, so feeding "ab" then "c" gives a different sequence from "a"
    // then "bc".
    feed(static_cast<std::int64_t>(bytes.size()));
    std::uint64_t word = 0;
    int filled = 0;
    for (const char c : bytes) {
        // Packs bytes into 64-bit words, earliest byte highest. A 10-byte text mixes one full word
        // and then a word holding the last 2 bytes.
        word = (word << 8) | static_cast<unsigned char>(c);
        if (++filled == 8) {
            mix(word);
            word = 0;
            filled = 0;
        }
    }
    if (filled) mix(word);
}

} // namespace vezl
