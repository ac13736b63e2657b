#pragma once
// SubdlClient: searches SubDL by TMDB id and language, ranks the rows and their unpacked files
// for the episode wanted, and downloads one row's file (as a rule a ZIP archive) unchanged.
// Never throws: a failure is an empty list or an absent result. The API key comes from the
// configuration; with none the client sends nothing. The key travels in the query, so request
// URLs are logged redacted (scheme, host, last path component) and never whole.
//
// Downloads go only to https addresses on exactly the download host and are capped at 10 MiB.
//
// Threads: build and call on the thread with the Qt event loop; calls may overlap. A call in
// flight keeps what it needs alive, so the client may be destroyed meanwhile.
#include "app/Data/Subs/SubdlEntry.h"
#include "app/Data/Subs/SubdlSearchParams.h"

#include "platform/Dispatch/CancelToken.h"
#include "platform/Net/HttpClient.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vezl {

class SubdlClient {
public:
    struct Environment {
        QString searchOrigin = QStringLiteral("https://api.subdl.com");
        // Scheme and authority the relative download paths are put on; its host is the only
        // one downloads may reach.
        QString downloadOrigin = QStringLiteral("https://dl.subdl.com");
        plat::HttpClient::Options http = defaultHttpOptions();
    };

    static constexpr qint64 maxDownloadBytes = 10 * 1024 * 1024;

    // 12 s without progress, 20 s for a whole request.
    static plat::HttpClient::Options defaultHttpOptions();

    explicit SubdlClient(QString apiKey);
    SubdlClient(QString apiKey, Environment environment);

    const QString& apiKey() const;

    // Rows and unpacked files in ranked order, each download address once.
    QCoro::Task<QList<SubdlEntry>> search(SubdlSearchParams params, plat::CancelToken token = {}) const;
    // The bytes of the row's file, unchanged; an empty body comes back empty.
    QCoro::Task<std::optional<QByteArray>> downloadZip(SubdlEntry entry, plat::CancelToken token = {}) const;

    // The four groups file-match, row-match, file-other, row-other, joined, first of each
    // trimmed url kept. One pass, no sort.
    static QList<SubdlEntry> rankEntries(const QList<SubdlEntry>& entries, const SubdlSearchParams& params);
    // The query of a search (without "?"); absent when nothing can be sent.
    std::optional<QString> searchQuery(const SubdlSearchParams& params) const;
    // The address to fetch for a row's url, or absent when it may not be fetched.
    std::optional<QString> resolveDownloadUrl(const QString& raw) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vezl
