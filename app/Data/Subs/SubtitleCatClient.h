#pragma once
// SubtitleCatClient: finds subtitles on the SubtitleCat site by reading its HTML pages (one
// search page, at most four detail pages at once), and turns an entry into WebVTT: a ready file
// in the wanted language, or the source-language file machine-translated line by line.
// Never throws: a failure is an empty list or an absent result.
//
// Every address it fetches is built on the site's fixed origin: paths scraped from a page are
// put after that origin and the parsed result must still be on the site's host, so a page
// cannot send the client (or its Referer) elsewhere. Files are capped at 2 MiB.
//
// Translation: the text lines of an SRT file are gathered into batches of under 2,000
// characters (grapheme clusters), at most 44 batches, sent in waves of at most 6 concurrent
// requests to the translation endpoint; cue numbers, timing lines and blank lines stay as they
// are, and the lines of a batch that fails keep their source text.
//
// Threads: build and call on the thread with the Qt event loop; calls may overlap. A call in
// flight keeps what it needs alive, so the client may be destroyed meanwhile.
#include "app/Data/Subs/SubcatEntry.h"

#include "platform/Dispatch/CancelToken.h"
#include "platform/Net/HttpClient.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace vezl {

class SubtitleCatClient {
public:
    struct Environment {
        QString siteOrigin = QStringLiteral("https://www.subtitlecat.com");
        QString translateOrigin = QStringLiteral("https://translate.googleapis.com");
        plat::HttpClient::Options http = defaultHttpOptions();
    };

    static constexpr qint64 maxFileBytes = 2 * 1024 * 1024;
    static constexpr int maxDetailPages = 4;
    static constexpr int maxBatchGraphemes = 2000;
    static constexpr int maxBatches = 44;
    static constexpr int waveSize = 6;

    // 12 s without progress, 40 s for a whole request.
    static plat::HttpClient::Options defaultHttpOptions();

    SubtitleCatClient();
    explicit SubtitleCatClient(Environment environment);

    // The entry for a title (and episode) in `lang`: a link in that language on any of the first
    // four pages first, else the first page's source-language file.
    QCoro::Task<std::optional<SubcatEntry>> find(QString title, std::optional<std::int64_t> season,
                                                 std::optional<std::int64_t> episode, QString lang,
                                                 plat::CancelToken token = {}) const;
    // The entry's subtitle as WebVTT text.
    QCoro::Task<std::optional<QString>> resolveVtt(SubcatEntry entry, plat::CancelToken token = {}) const;

    // Title with white space runs collapsed and trimmed, plus " SxxEyy" for an episode.
    static QString buildQuery(const QString& title, std::optional<std::int64_t> season,
                              std::optional<std::int64_t> episode);
    // Lower case, withdrawn codes replaced (iw, jw, in), the part before "-".
    static QString normalizeLang(const QString& code);

    // SRT text translated into targetLang, lines joined by "\n"; absent when no batch was
    // translated (or there were none, or more than 44).
    QCoro::Task<std::optional<QString>> translateSrt(QString text, QString targetLang,
                                                     plat::CancelToken token = {}) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vezl
