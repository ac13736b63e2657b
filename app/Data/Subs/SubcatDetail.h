#pragma once
// SubcatDetail: what one SubtitleCat detail page offers, read from its HTML. Pure, any thread.
#include <QList>
#include <QString>

#include <utility>

namespace vezl {

struct SubcatDetail {
    struct Link {
        QString code; // language code, normalised
        QString url;  // absolute, on the site's origin
    };
    QList<Link> directs;  // in page order
    QString folder;       // server folder of the source-language file, ending in "/"; may be empty
    QString origFilename; // its file name; may be empty

    // Reads a page's HTML; `origin` is the site's origin the links' paths are put on.
    static SubcatDetail parse(const QString& html, const QString& origin);
    // The detail-page paths ("subs/123/Title.html") of a search page, first occurrences, in order.
    static QStringList searchResults(const QString& html);
};

} // namespace vezl
