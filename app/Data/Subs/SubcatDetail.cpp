/*
 * Scrapes SubtitleCat HTML with regular expressions. parse collects direct .srt links with their
 * language codes and finds where the source-language file lives. searchResults lists the detail
 * pages of a search page. The source file is taken from a translate_from_server_folder call when
 * the page has one, else it is guessed from the first direct link.
 */
#include "app/Data/Subs/SubcatDetail.h"

#include "app/Data/Subs/SubtitleCatClient.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace vezl {

using namespace Qt::StringLiterals;

namespace {

QRegularExpression caseless(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

void orignameFromFirstLink(SubcatDetail& detail)
{
    // Called only with at least one direct link; an unparsable URL leaves folder and file name
    // empty.
    const QUrl url(detail.directs.first().url, QUrl::StrictMode);
    if (!url.isValid()) return;
    const QString path = url.path();
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) return;
    // Example: the path /subs/123/Title-en.srt gives folder /subs/123/ and file name
    // Title-orig.srt.
    static const QRegularExpression suffix(uR"(-([A-Za-z0-9-]+)\.srt$)"_s);
    QString name = path.mid(slash + 1);
    const auto match = suffix.match(name);
    if (match.hasMatch()) name.remove(match.capturedStart(), match.capturedLength());
    detail.folder = path.left(slash) + u'/';
    detail.origFilename = name + u"-orig.srt"_s;
}

} // namespace

SubcatDetail SubcatDetail::parse(const QString& html, const QString& origin)
{
    static const auto linkPattern =
        caseless(uR"re(<a\s+id="download_([A-Za-z0-9-]+)"[^>]*href="(/subs/\d+/[^"]+\.srt)")re"_s);
    static const auto callPattern =
        caseless(uR"re(translate_from_server_folder\(\s*'[^']+'\s*,\s*'([^']+)'\s*,\s*'([^']+)'\s*\))re"_s);
    SubcatDetail detail;
    for (auto it = linkPattern.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        // The id's suffix (download_en) is the language code; the href path is put on origin to
        // make the URL absolute.
        detail.directs.append({SubtitleCatClient::normalizeLang(match.captured(1)), origin + match.captured(2)});
    }
    const auto call = callPattern.match(html);
    if (call.hasMatch()) {
        // The call's second and third quoted arguments are the file name and folder; the first is
        // not used.
        detail.origFilename = call.captured(1);
        detail.folder = call.captured(2);
    } else if (!detail.directs.isEmpty()) {
        orignameFromFirstLink(detail);
    }
    return detail;
}

QStringList SubcatDetail::searchResults(const QString& html)
{
    static const auto resultPattern = caseless(uR"re(<a\s+href="(subs/\d+/[^"]+\.html)")re"_s);
    QStringList paths;
    QSet<QString> seen;
    for (auto it = resultPattern.globalMatch(html); it.hasNext();) {
        const QString path = it.next().captured(1);
        // The QSet drops repeated links, keeping each path at its first position.
        if (seen.contains(path)) continue;
        seen.insert(path);
        paths.append(path);
    }
    return paths;
}

} // namespace vezl
