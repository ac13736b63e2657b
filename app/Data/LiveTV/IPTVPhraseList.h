#pragma once
// IPTVPhraseList: a fixed list of ASCII phrases looked for in one pass over a text, UTF-8 bytes or
// UTF-16: each character of the text is compared only with the phrases that begin with it, in
// place of one search over the whole text per phrase. "Contains" is a plain substring test.
#include <QStringView>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vezl::iptvtext {

template <std::size_t N>
class PhraseList {
public:
    static_assert(N <= 32, "one bit per phrase");

    constexpr explicit PhraseList(const std::array<std::string_view, N>& phrases)
        : m_phrases(phrases)
    {
        for (std::size_t i = 0; i < N; ++i) m_beginningWith[static_cast<unsigned char>(phrases[i][0])] |= 1u << i;
    }

    // Whether the text holds one of the phrases.
    bool occursIn(std::string_view text) const { return occursInText(text); }
    bool occursIn(QStringView text) const { return occursInText(text); }

    // Whether the word is one of the phrases.
    bool contains(std::string_view word) const { return containsWord(word); }
    bool contains(QStringView word) const { return containsWord(word); }

private:
    static unsigned unitAt(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }
    static unsigned unitAt(QStringView text, std::size_t at) { return text[static_cast<qsizetype>(at)].unicode(); }

    template <typename Text>
    static bool equalsAt(Text text, std::size_t at, std::string_view phrase)
    {
        if (static_cast<std::size_t>(text.size()) - at < phrase.size()) return false;
        for (std::size_t k = 0; k < phrase.size(); ++k) {
            if (unitAt(text, at + k) != static_cast<unsigned char>(phrase[k])) return false;
        }
        return true;
    }

    template <typename Text>
    bool occursInText(Text text) const
    {
        for (std::size_t at = 0; at < static_cast<std::size_t>(text.size()); ++at) {
            if (anyAt(text, at, [&](std::string_view phrase) { return equalsAt(text, at, phrase); })) return true;
        }
        return false;
    }

    template <typename Text>
    bool containsWord(Text word) const
    {
        return !word.empty() && anyAt(word, 0, [&](std::string_view phrase) {
            return static_cast<std::size_t>(word.size()) == phrase.size() && equalsAt(word, 0, phrase);
        });
    }

    // Whether one of the phrases beginning with the character at `at` satisfies `matches`.
    template <typename Text, typename Matches>
    bool anyAt(Text text, std::size_t at, Matches matches) const
    {
        const unsigned unit = unitAt(text, at);
        if (unit >= m_beginningWith.size()) return false;
        for (std::uint32_t candidates = m_beginningWith[unit]; candidates != 0; candidates &= candidates - 1) {
            if (matches(m_phrases[static_cast<std::size_t>(std::countr_zero(candidates))])) return true;
        }
        return false;
    }

    std::array<std::string_view, N> m_phrases;
    std::array<std::uint32_t, 256> m_beginningWith{};
};

} // namespace vezl::iptvtext
