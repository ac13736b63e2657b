// The conversions from catalogue documents to the application's values, declared on the wire
// records (TmdbListItem::toDomain, TmdbMovieDetail::toDomain, TmdbTvDetail::toDomain).
// Pure single passes; absent input gives the documented defaults, nothing fails.
#include "app/Data/Tmdb/TmdbImageUrl.h"
#include "app/Data/Tmdb/TmdbListItem.h"
#include "app/Data/Tmdb/TmdbMovieDetail.h"
#include "app/Data/Tmdb/TmdbTvDetail.h"

#include <algorithm>
#include <initializer_list>

namespace vezl {

namespace {

// The most cast members kept per title, counted after sorting by billing order.
constexpr std::size_t kCastLimit = 12;

// Years come from the first four characters of a date text ("2019-03-01"): an optional sign
// and ASCII digits only; anything else, or a text of three characters or fewer, has no year.
std::optional<std::int64_t> yearOf(const std::optional<QString>& date)
{
    // A text of four or more characters always yields a four-character head, so a leading sign
    // leaves three digits for the year: "-500-01-01" gives -500, and "19a9" gives no year.
    if (!date || date->size() <= 3) return std::nullopt;
    const QStringView head = QStringView(*date).left(4);
    qsizetype i = 0;
    bool negative = false;
    if (head[0] == u'+' || head[0] == u'-') {
        negative = head[0] == u'-';
        i = 1;
    }
    if (i == head.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < head.size(); ++i) {
        const char16_t c = head[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        // Accumulates the digits left to right, e.g. "2019" gives 2, 20, 201, 2019.
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

// Trims the Unicode space separators and the tab, but not line breaks.
QString trimSpaces(const QString& text)
{
    // The space separator category covers the ordinary and the no-break space; "\n" at either edge
    // survives trimming.
    auto isSpace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

// Picks the title of an en-US translation, else of the first English one of any region, and falls
// back to the given texts in order when that gives nothing non-blank after trimming; all blank
// gives an empty string.
QString pickEnglishTitle(const std::optional<TmdbTranslations>& translations,
                         std::initializer_list<std::optional<QString>> fallback)
{
    const TmdbTranslation* chosen = nullptr;
    if (translations && translations->translations) {
        const auto& list = *translations->translations;
        for (const auto& t : list) {
            if (t.iso6391 == QStringLiteral("en") && t.iso31661 == QStringLiteral("US")) {
                chosen = &t;
                break;
            }
        }
        if (!chosen) {
            for (const auto& t : list) {
                if (t.iso6391 == QStringLiteral("en")) {
                    chosen = &t;
                    break;
                }
            }
        }
    }
    QString candidate;
    if (chosen && chosen->data) {
        // A present title wins even when blank; the name is only tried without a title.
        if (chosen->data->title)
            candidate = *chosen->data->title;
        else if (chosen->data->name)
            candidate = *chosen->data->name;
    }
    // A title of only spaces trims to empty here, so it falls through to the fallback texts, not
    // to the translation's name.
    candidate = trimSpaces(candidate);
    if (!candidate.isEmpty()) return candidate;
    for (const auto& text : fallback) {
        if (!text) continue;
        const QString trimmed = trimSpaces(*text);
        if (!trimmed.isEmpty()) return trimmed;
    }
    return {};
}

// Prefers the first Arabic logo, then the first English one, then the first logo of any language,
// at width w300; no logos at all gives no address.
std::optional<QString> pickLogo(const std::optional<TmdbImages>& images)
{
    if (!images || !images->logos || images->logos->empty()) return std::nullopt;
    const auto& logos = *images->logos;
    auto inLanguage = [&](const char* language) -> const TmdbImage* {
        for (const auto& logo : logos) {
            if (logo.iso6391 == QString::fromLatin1(language)) return &logo;
        }
        return nullptr;
    };
    const TmdbImage* chosen = inLanguage("ar");
    if (!chosen) chosen = inLanguage("en");
    if (!chosen) chosen = &logos.front();
    return buildImageUrl(QStringLiteral("w300"), chosen->filePath);
}

std::vector<CastMember> domainCast(const std::optional<TmdbCredits>& credits)
{
    // Works on a copy, so the document's cast stays in its own order.
    std::vector<TmdbCastMember> cast;
    if (credits && credits->cast) cast = *credits->cast;
    // A member without an order counts as 0 and so sorts ahead of positive orders; equal orders
    // keep document order, e.g. orders [2, none, 1] become [none, 1, 2].
    std::stable_sort(cast.begin(), cast.end(), [](const TmdbCastMember& a, const TmdbCastMember& b) {
        return a.order.value_or(0) < b.order.value_or(0);
    });
    if (cast.size() > kCastLimit) cast.resize(kCastLimit);
    std::vector<CastMember> result;
    result.reserve(cast.size());
    for (const auto& member : cast) {
        // A missing name becomes an empty string, while an empty or missing character becomes
        // absent.
        result.push_back(CastMember{member.id, member.name.value_or(QString()), nonEmpty(member.character),
                                    buildImageUrl(QStringLiteral("w185"), member.profilePath)});
    }
    return result;
}

// An absent genre list gives an empty vector, never a failure.
std::vector<Genre> domainGenres(const std::optional<std::vector<TmdbGenre>>& genres)
{
    std::vector<Genre> result;
    if (!genres) return result;
    result.reserve(genres->size());
    for (const auto& genre : *genres) result.push_back(Genre{genre.id, genre.name});
    return result;
}

std::optional<QString> imdbIdOf(const std::optional<TmdbExternalIds>& externalIds)
{
    return externalIds ? externalIds->imdbId : std::nullopt;
}

// What the film and series pages show alike: ids, the English title (else the original, else the
// local one), texts, the detail page's image sizes and logo choice, rating, genres and cast.
template <typename Detail, typename Document>
void fillDetailHeader(Detail& detail, const Document& document, const std::optional<QString>& originalTitle,
                      const std::optional<QString>& localTitle)
{
    detail.tmdbId = document.id;
    detail.imdbId = imdbIdOf(document.externalIds);
    // The original title is tried before the local one, so a film without an English translation
    // shows its original title.
    detail.title = pickEnglishTitle(document.translations, {originalTitle, localTitle});
    detail.originalTitle = originalTitle;
    detail.originalLanguage = document.originalLanguage;
    detail.overview = document.overview;
    detail.tagline = nonEmpty(document.tagline);
    detail.posterUrl = buildImageUrl(QStringLiteral("w342"), document.posterPath);
    detail.backdropUrl = buildImageUrl(QStringLiteral("w1280"), document.backdropPath);
    detail.logoUrl = pickLogo(document.images);
    detail.rating = document.voteAverage;
    detail.genres = domainGenres(document.genres);
    detail.cast = domainCast(document.credits);
}

} // namespace

ListItem TmdbListItem::toDomain(ContentType type) const
{
    ListItem item;
    item.tmdbId = id;
    item.type = type;
    // Presence decides, not emptiness: a present empty title still wins.
    if (title)
        item.title = *title;
    else if (name)
        item.title = *name;
    else if (originalTitle)
        item.title = *originalTitle;
    else if (originalName)
        item.title = *originalName;
    // Films carry original_title and series original_name; whichever is present is kept, the
    // film's first.
    item.originalTitle = originalTitle ? originalTitle : originalName;
    item.overview = overview;
    item.posterUrl = buildImageUrl(QStringLiteral("w342"), posterPath);
    item.backdropUrl = buildImageUrl(QStringLiteral("w1280"), backdropPath);
    // A present release date is used even when it has no readable year, so the first-air date is
    // only consulted when the release date is absent.
    item.releaseYear = releaseDate ? yearOf(releaseDate) : yearOf(firstAirDate);
    item.rating = voteAverage;
    // Absent genre ids map to an empty list.
    item.genreIds = genreIds.value_or(std::vector<std::int64_t>{});
    return item;
}

MovieDetail TmdbMovieDetail::toDomain() const
{
    MovieDetail detail;
    // For films the original title is the first fallback and the local "title" the second.
    fillDetailHeader(detail, *this, originalTitle, title);
    detail.runtime = runtime;
    detail.releaseYear = yearOf(releaseDate);
    detail.releaseDate = releaseDate;
    return detail;
}

TvDetail TmdbTvDetail::toDomain() const
{
    TvDetail detail;
    fillDetailHeader(detail, *this, originalName, name);
    // Only the first listed episode run time is kept; an empty list leaves the runtime unset.
    if (episodeRunTime && !episodeRunTime->empty()) detail.episodeRuntime = episodeRunTime->front();
    detail.firstAirYear = yearOf(firstAirDate);
    detail.firstAirDate = firstAirDate;
    if (seasons) {
        for (const auto& season : *seasons) {
            if (season.seasonNumber <= 0) continue; // specials (0) are not regular seasons
            // A season without a name gets an empty one, and one without a count gets 0 episodes.
            detail.seasons.push_back(
                SeasonSummary{season.seasonNumber, season.name.value_or(QString()), season.episodeCount.value_or(0),
                              buildImageUrl(QStringLiteral("w342"), season.posterPath), yearOf(season.airDate)});
        }
    }
    return detail;
}

} // namespace vezl
