/*
 * Hashing and equality for StreamRequest over its nine fields. Texts compare with sameText and are
 * hashed in NFC, so equal requests hash alike.
 */
#include "app/Domain/StreamRequest.h"

#include "app/Domain/ValueHasher.h"

namespace vezl {

// The field order matches operator== below; both must change together when a field is added.
void StreamRequest::hashInto(ValueHasher& hasher) const
{
    hasher.feed(toRaw(type));
    hasher.feed(imdbId);
    hasher.feed(tmdbId);
    hasher.feed(title);
    hasher.feed(season);
    hasher.feed(episode);
    hasher.feed(subLang);
    hasher.feed(subDefault);
    hasher.feed(resumeAt);
}

bool operator==(const StreamRequest& a, const StreamRequest& b)
{
    return a.type == b.type && sameText(a.imdbId, b.imdbId) && a.tmdbId == b.tmdbId && sameText(a.title, b.title) &&
        a.season == b.season && a.episode == b.episode && sameText(a.subLang, b.subLang) &&
        a.subDefault == b.subDefault && a.resumeAt == b.resumeAt;
}

} // namespace vezl

// Goes through the hasher's record overload, which is hashInto above.
std::size_t std::hash<vezl::StreamRequest>::operator()(const vezl::StreamRequest& value) const noexcept
{
    vezl::ValueHasher hasher;
    hasher.feed(value);
    return hasher.result();
}
