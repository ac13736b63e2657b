// Resolution of one candidate: the download by its service, the choice of a ZIP member, the
// conversion to WebVTT, the cue cache and the offset shift.
#include "app/Data/Subs/SubtitleResolver.h"

#include "app/Data/Subs/SubtitleResolverState.h"
#include "app/Data/Subs/SubtitleText.h"
#include "app/Data/Subs/VttParser.h"
#include "app/Data/Subs/ZipArchive.h"

#include <QRegularExpression>

#include <limits>

namespace vezl {

using namespace Qt::StringLiterals;

namespace SubtitleResolverSteps {

namespace {

const QByteArray directAccept = "text/vtt, application/x-subrip, text/plain, */*";

struct ExtractedSub {
    QString name;
    QString text;
};

std::optional<QString> directToVtt(const std::optional<QByteArray>& bytes, const std::optional<QString>& declaredType,
                                   const QString& url)
{
    // Absent, empty or oversized downloads are refused before decoding. Otherwise the text is
    // decoded and normalised, with the declared type and URL passed along.
    if (!bytes || bytes->isEmpty() || bytes->size() > SubtitleResolver::maxSubtitleBytes) return std::nullopt;
    return normalizeSubtitleText(decodeSubtitleBytes(*bytes), declaredType, url);
}

// Refuses three kinds of name: directories, names starting with either slash, and any ".."
// component under either separator. What remains must end in .srt, .vtt, .ass or .ssa, in any
// case. "a/../x.srt" and "\x.srt" fail, while "Season 1/E01.SRT" passes.
bool isSafeSubtitleName(const ZipEntry& entry)
{
    static const QRegularExpression subtitleName(uR"(.+\.(srt|vtt|ass|ssa)$)"_s,
                                                 QRegularExpression::CaseInsensitiveOption);
    const QString& name = entry.name;
    if (entry.isDirectory || name.startsWith(u'/') || name.startsWith(u'\\')) return false;
    static const QRegularExpression separators(uR"([/\\])"_s);
    if (name.split(separators, Qt::SkipEmptyParts).contains(u".."_s)) return false;
    return subtitleName.match(name).hasMatch();
}

const QRegularExpression& genericEpisodeMarker()
{
    // Matches names that look like any episode: S01E02, 1x02, S01-02, "ep 3", or a bare one- to
    // three-digit number before a dot, bracket or the end. Names that match it but not the wanted
    // episode are kept out of the fallbacks.
    static const QRegularExpression marker(
        uR"((?:s\s*\d+\s*e\s*\d+|\d+\s*x\s*\d+|s\s*\d+\s*[-_. ]+\s*\d+|(?:ep|episode|e)\s*[-_. ]*\d+|(?:^|[\s._-])\d{1,3}(?:\s*[-~]\s*\d{1,3})?(?=\s*(?:\.|\[|\]|\(|\)|$))))"_s,
        QRegularExpression::CaseInsensitiveOption);
    return marker;
}

std::optional<ExtractedSub> firstReadable(const QList<ZipEntry>& members)
{
    // data() is first called here, so members are unpacked only when tried, and an unreadable one
    // passes to the next.
    for (const auto& member : members)
        if (auto data = member.data()) return ExtractedSub{member.name, decodeSubtitleBytes(*data)};
    return std::nullopt;
}

// Names are judged before any member is unpacked: the episode's own member first, else the
// first that names no episode; a member whose data cannot be read is passed over.
std::optional<ExtractedSub> extractSubtitle(const QByteArray& data, std::optional<std::int64_t> season,
                                            std::optional<std::int64_t> episode)
{
    // When episodeFilenameRegex gives no regex, every safe member becomes a fallback.
    const auto episodeRegex = episodeFilenameRegex(season ? std::optional<int>(int(*season)) : std::nullopt,
                                                   episode ? std::optional<int>(int(*episode)) : std::nullopt);
    QList<ZipEntry> matches, fallbacks;
    for (const auto& member : ZipArchive::entries(data, SubtitleResolver::maxSubtitleBytes)) {
        if (!isSafeSubtitleName(member)) continue;
        if (!episodeRegex)
            fallbacks.append(member);
        else if (episodeRegex->match(member.name).hasMatch())
            matches.append(member);
        else if (!genericEpisodeMarker().match(member.name).hasMatch())
            fallbacks.append(member);
    }
    if (auto chosen = firstReadable(matches)) return chosen;
    return firstReadable(fallbacks);
}

std::optional<QString> normalizeSubdlDownload(const SubdlEntry& entry, const QByteArray& bytes,
                                              const StreamRequest& request)
{
    // Fewer than 16 bytes is refused. Bytes that are not a ZIP are taken as the subtitle itself,
    // with the entry's format and URL.
    if (bytes.size() < 16) return std::nullopt;
    if (!ZipArchive::isZip(bytes)) return normalizeSubtitleText(decodeSubtitleBytes(bytes), entry.format, entry.url);
    const auto member = extractSubtitle(bytes, request.season, request.episode);
    if (!member) return std::nullopt;
    // A ZIP member has no declared type; its file name goes where the URL would.
    return normalizeSubtitleText(member->text, std::nullopt, member->name);
}

QCoro::Task<std::optional<QString>> fetchBaseVtt(StatePtr state, SubtitleCandidate c, StreamRequest request,
                                                 plat::CancelToken token)
{
    // The source string and its matching entry must both be present. A source without its entry
    // falls through to nullopt.
    if (c.source == u"subdl" && c.subdlEntry) {
        const auto bytes = co_await state->subdl->downloadZip(*c.subdlEntry, token);
        co_return bytes ? normalizeSubdlDownload(*c.subdlEntry, *bytes, request) : std::nullopt;
    }
    if (c.source == u"tesk" && c.teskEntry) co_return co_await fetchTeskBaseVtt(state, *c.teskEntry, token);
    if (c.source == u"wyzie" && c.wyzieEntry) {
        const auto& e = *c.wyzieEntry;
        co_return directToVtt(co_await fetchSubtitleData(state, e.url, directAccept, token), e.format, e.url);
    }
    if (c.source == u"opensubtitles" && c.openSubtitlesEntry) {
        const auto& e = *c.openSubtitlesEntry;
        co_return directToVtt(co_await state->openSubtitles->download(e, token), e.subFormat, e.subFileName);
    }
    if (c.source == u"subtitlecat" && c.subcatEntry)
        co_return co_await state->subcat->resolveVtt(*c.subcatEntry, token);
    co_return std::nullopt;
}

std::int64_t shifted(std::int64_t value, std::int64_t offsetMs)
{
    std::int64_t sum = 0;
    // On overflow, a positive offset saturates at the maximum and a negative one gives 0. The max
    // then keeps times non-negative: start 500 with offset -2000 becomes 0.
    if (__builtin_add_overflow(value, offsetMs, &sum))
        sum = offsetMs > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    return std::max<std::int64_t>(0, sum);
}

QList<SubtitleCue> withOffset(QList<SubtitleCue> cues, std::int64_t offsetMs)
{
    // cues is taken by value, so shifting touches only this copy.
    if (offsetMs == 0) return cues;
    for (auto& cue : cues) {
        cue.startMs = shifted(cue.startMs, offsetMs);
        cue.endMs = shifted(cue.endMs, offsetMs);
    }
    return cues;
}

QCoro::Task<std::optional<ResolvedSubtitle>> resolve(StatePtr state, SubtitleCandidate candidate, StreamRequest request,
                                                     std::int64_t offsetMs, plat::CancelToken token)
{
    QList<SubtitleCue> cues;
    // The cache is keyed by candidate id and holds unshifted cues, so a new offset reuses the
    // earlier download.
    if (auto cached = state->baseCueCache.find(candidate.id); cached != state->baseCueCache.end()) {
        cues = *cached;
    } else {
        const auto vtt = co_await fetchBaseVtt(state, candidate, request, token);
        if (!vtt) co_return std::nullopt;
        cues = VttParser::parse(*vtt);
        // A file that parses to no cues counts as a failure and is not cached.
        if (cues.isEmpty()) co_return std::nullopt;
        state->rememberBaseCues(candidate.id, cues);
    }
    co_return ResolvedSubtitle{withOffset(std::move(cues), offsetMs), candidate.source, candidate.language};
}

} // namespace

// Lives outside the anonymous namespace so other translation units can call it. It takes the same
// direct-fetch path as Wyzie.
QCoro::Task<std::optional<QString>> fetchTeskBaseVtt(StatePtr state, TeskSubtitleEntry entry, plat::CancelToken token)
{
    const auto bytes = co_await fetchSubtitleData(state, entry.file, directAccept, token);
    co_return directToVtt(bytes, entry.type, entry.file);
}

} // namespace SubtitleResolverSteps

QCoro::Task<std::optional<ResolvedSubtitle>> SubtitleResolver::resolveCandidate(SubtitleCandidate candidate,
                                                                                StreamRequest request,
                                                                                std::int64_t offsetMs,
                                                                                plat::CancelToken token)
{
    return SubtitleResolverSteps::resolve(m_state, std::move(candidate), std::move(request), offsetMs,
                                          std::move(token));
}

} // namespace vezl
