#pragma once
// OpenSubtitlesClient: searches the OpenSubtitles REST interface by IMDb id and language, and
// downloads one row's file (gunzipped when it comes compressed). Never throws: a failure is an
// empty list or an absent result, logged at debug level without the URL's path or query.
//
// Downloads go only to https addresses on the download host or its subdomains; the compressed
// body is capped at 4 MiB and its content below 10 MiB.
//
// Threads: build and call on the thread with the Qt event loop; calls may overlap. A call in
// flight keeps what it needs alive, so the client may be destroyed meanwhile.
#include "app/Data/Subs/OpenSubtitlesEntry.h"
#include "app/Data/Subs/OpenSubtitlesSearchParams.h"

#include "platform/Dispatch/CancelToken.h"
#include "platform/Net/HttpClient.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vezl {

class OpenSubtitlesClient {
public:
    struct Environment {
        QString restOrigin = QStringLiteral("https://rest.opensubtitles.org");
        QString downloadHost = QStringLiteral("dl.opensubtitles.org");
        plat::HttpClient::Options http = defaultHttpOptions();
    };

    static constexpr qint64 maxDownloadBytes = 4 * 1024 * 1024;
    static constexpr qint64 maxUnpackedBytes = 10 * 1024 * 1024;

    // 12 s without progress, 20 s for a whole request.
    static plat::HttpClient::Options defaultHttpOptions();

    OpenSubtitlesClient();
    explicit OpenSubtitlesClient(Environment environment);

    // Rows with a download link, most downloaded first (stable).
    QCoro::Task<QList<OpenSubtitlesEntry>> search(OpenSubtitlesSearchParams params, plat::CancelToken token = {}) const;
    // The file's bytes, decompressed.
    QCoro::Task<std::optional<QByteArray>> download(OpenSubtitlesEntry entry, plat::CancelToken token = {}) const;

    // "ar"/"ara" to "ara", "en" to "eng" ...; other codes lower-cased as they are.
    static QString toSubLanguageId(const QString& lang);
    // The search path ("/search/imdbid-.../sublanguageid-..."), absent without a digit in the id.
    static std::optional<QString> searchPath(const OpenSubtitlesSearchParams& params);

    struct State;

private:
    std::optional<QString> validateDownloadUrl(const QString& link) const;

    std::shared_ptr<State> m_state;
};

} // namespace vezl
