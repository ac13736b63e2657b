/*
 * Maps the dubbed kind and category to and from their raw strings, and gives DubbedSeries hashing
 * and equality over the same four fields.
 */
#include "app/UI/DubbedValues.h"

#include "app/Domain/ValueHasher.h"

namespace vezl {

QString toRaw(DubbedKind kind)
{
    // Any value other than series maps to "movie".
    return kind == DubbedKind::series ? QStringLiteral("series") : QStringLiteral("movie");
}

QString toRaw(DubbedCategory category)
{
    return category == DubbedCategory::cartoon ? QStringLiteral("cartoon") : QStringLiteral("movies");
}

std::optional<DubbedKind> dubbedKindFromRaw(const QString& raw)
{
    if (raw == u"series") return DubbedKind::series;
    if (raw == u"movie") return DubbedKind::movie;
    // An unknown string, including another casing such as "Series", gives nullopt rather than a
    // default kind.
    return std::nullopt;
}

std::optional<DubbedCategory> dubbedCategoryFromRaw(const QString& raw)
{
    if (raw == u"cartoon") return DubbedCategory::cartoon;
    if (raw == u"movies") return DubbedCategory::movies;
    return std::nullopt;
}

void DubbedSeries::hashInto(ValueHasher& hasher) const
{
    hasher.feed(slug);
    hasher.feed(id);
    hasher.feed(title);
    hasher.feed(toRaw(kind));
}

bool operator==(const DubbedSeries& a, const DubbedSeries& b)
{
    return sameText(a.slug, b.slug) && sameText(a.id, b.id) && sameText(a.title, b.title) && a.kind == b.kind;
}

} // namespace vezl
