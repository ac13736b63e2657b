/*
 * Converts media kinds to and from their names and infers a stream's container from its address.
 * inferStreamMediaKind takes its addresses from candidateUrls, which walks nested "url" query
 * values through CandidateWalk. It judges each address with inferSingleUrlMediaKind and falls back
 * to the source key.
 */
#include "app/Data/Streaming/StreamMediaKind.h"

#include "app/Domain/RawNameText.h"
#include "platform/Net/PercentEncoding.h"

#include <QSet>
#include <QUrl>

#include <array>
#include <utility>

namespace vezl {

namespace {

constexpr plat::RawNames::Table<StreamMediaKind, 6> mediaKindNames{{
    {StreamMediaKind::hls, "hls"},
    {StreamMediaKind::mp4, "mp4"},
    {StreamMediaKind::webm, "webm"},
    {StreamMediaKind::matroska, "matroska"},
    {StreamMediaKind::mpegts, "mpegts"},
    {StreamMediaKind::unknown, "unknown"},
}};

// Deeper nesting than an address inside an address inside an address is not looked at.
constexpr int kMaxNestingDepth = 3;

struct CandidateWalk {
    QStringList visited;
    QSet<QString> seen;

    void visit(const QString& address, int depth)
    {
        // The outer address has depth 0, so a limit of 3 visits it plus two nested levels. The
        // seen set stops an address that nests itself from looping.
        if (depth >= kMaxNestingDepth || address.isEmpty() || seen.contains(address)) return;
        seen.insert(address);
        visited.append(address);
        for (const QString& nested : nestedUrlParams(address)) visit(nested, depth + 1);
    }
};

QString queryOf(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    // When strict parsing fails, the text after the first '?' and before any '#' is used. A '?' at
    // the very start or end gives no query.
    if (url.isValid() && url.hasQuery()) return url.query(QUrl::FullyEncoded);
    const qsizetype mark = address.indexOf(u'?');
    if (mark <= 0 || mark == address.size() - 1) return {};
    const QString query = address.mid(mark + 1);
    const qsizetype hash = query.indexOf(u'#');
    return hash < 0 ? query : query.left(hash);
}

QString decodedOrRaw(const QString& text) { return plat::PercentEncoding::decode(text).value_or(text); }

std::optional<StreamMediaKind> kindBySourceKey(const QString& sourceKey)
{
    const QString key = sourceKey.toLower();
    if (key == QLatin1String("notorrent")) return StreamMediaKind::hls;
    if (key == QLatin1String("vidnest")) return StreamMediaKind::mp4;
    return std::nullopt;
}

bool endsWithAny(const QString& text, std::initializer_list<const char*> endings)
{
    for (const char* ending : endings)
        if (text.endsWith(QLatin1String(ending))) return true;
    return false;
}

} // namespace

QString toRaw(StreamMediaKind kind) { return rawnames::toRaw(mediaKindNames, kind, "unknown"); }

std::optional<StreamMediaKind> streamMediaKindFromRaw(const QString& raw)
{
    return rawnames::fromRaw(mediaKindNames, raw);
}

QStringList nestedUrlParams(const QString& address)
{
    const QString query = queryOf(address);
    QStringList nested;
    if (query.isEmpty()) return nested;
    for (const QString& piece : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(u'=');
        if (eq < 0) continue;
        const QString name = piece.left(eq);
        const QString value = piece.mid(eq + 1);
        if (name.toLower() != QLatin1String("url") || value.isEmpty()) continue;
        QString spaced = value;
        // '+' becomes a space before decoding, so an encoded "%2B" still ends up as a literal
        // plus.
        spaced.replace(u'+', u' ');
        const auto decoded = plat::PercentEncoding::decode(spaced);
        nested.append(decoded ? *decoded : value);
    }
    return nested;
}

QStringList candidateUrls(const QString& url)
{
    CandidateWalk walk;
    walk.visit(url, 0);
    // An empty address is never visited, so it comes back as the only candidate.
    if (walk.visited.isEmpty()) return {url};
    // The outer address moves from first to last. For "p?url=x.mp4" the order is "x.mp4", then
    // "p?url=x.mp4".
    QStringList ordered = walk.visited.mid(1);
    ordered.append(walk.visited.first());
    return ordered;
}

StreamMediaKind inferSingleUrlMediaKind(const QString& url, const QString& animeVideoPath)
{
    QString text = url;
    if (const qsizetype hash = text.indexOf(u'#'); hash >= 0) text.truncate(hash);
    if (const qsizetype mark = text.indexOf(u'?'); mark >= 0) text.truncate(mark);
    // The fragment and query are cut before decoding, so an encoded '?' inside the path stays part
    // of it.
    text = decodedOrRaw(text).toLower();

    // This test runs before the extension checks, so an address containing the path is mp4
    // whatever its ending.
    if (!animeVideoPath.isEmpty() && text.contains(animeVideoPath.toLower())) return StreamMediaKind::mp4;
    if (endsWithAny(text, {".m3u8", ".m3u"})) return StreamMediaKind::hls;
    if (endsWithAny(text, {".mp4", ".m4v", ".mov"})) return StreamMediaKind::mp4;
    if (endsWithAny(text, {".webm"})) return StreamMediaKind::webm;
    if (endsWithAny(text, {".mkv", ".mk3d"})) return StreamMediaKind::matroska;
    if (endsWithAny(text, {".ts", ".m2ts", ".mts"})) return StreamMediaKind::mpegts;
    return StreamMediaKind::unknown;
}

StreamMediaKind inferStreamMediaKind(const QString& url, const std::optional<QString>& sourceKey,
                                     const QString& animeVideoPath)
{
    for (const QString& candidate : candidateUrls(url)) {
        const StreamMediaKind kind = inferSingleUrlMediaKind(candidate, animeVideoPath);
        if (kind != StreamMediaKind::unknown) return kind;
    }
    // The source key is consulted only when every candidate gave unknown.
    if (!sourceKey) return StreamMediaKind::unknown;
    return kindBySourceKey(*sourceKey).value_or(StreamMediaKind::unknown);
}

} // namespace vezl
