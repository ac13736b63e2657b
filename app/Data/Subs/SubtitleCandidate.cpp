/*
 * Hashes a subtitle candidate two ways: textHash gives the decimal FNV-1a string that candidate
 * ids embed, and hashInto feeds all thirteen fields in declaration order into a ValueHasher. The
 * std::hash specialisation runs hashInto on a fresh hasher and returns its result.
 */
#include "app/Data/Subs/SubtitleCandidate.h"

#include "app/Domain/ValueHasher.h"

namespace vezl {

QString SubtitleCandidate::textHash(const QString& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Each byte is cast to unsigned char so that bytes above 0x7F are not sign-extended where char
    // is signed.
    for (const char byte : text.toUtf8()) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ull;
    }
    // The cast to a signed type makes hashes at or above 2^63 print as negative numbers, as the
    // ids expect.
    return QString::number(static_cast<std::int64_t>(hash));
}

void SubtitleCandidate::hashInto(ValueHasher& h) const
{
    h.feed(id);
    h.feed(source);
    h.feed(title);
    h.feed(author);
    h.feed(hi);
    h.feed(forced);
    h.feed(language);
    // The hasher is fed a 64-bit optional, so the int is widened and absence is kept.
    h.feed(matchPercent ? std::optional<std::int64_t>(*matchPercent) : std::nullopt);
    h.feed(subdlEntry);
    h.feed(teskEntry);
    h.feed(wyzieEntry);
    h.feed(openSubtitlesEntry);
    h.feed(subcatEntry);
}

} // namespace vezl

// Equal candidates feed equal sequences, so this agrees with the defaulted operator==.
std::size_t std::hash<vezl::SubtitleCandidate>::operator()(const vezl::SubtitleCandidate& value) const noexcept
{
    vezl::ValueHasher hasher;
    value.hashInto(hasher);
    return hasher.result();
}
