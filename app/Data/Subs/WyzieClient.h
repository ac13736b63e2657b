#pragma once
// WyzieClient: searches the Wyzie service by TMDB id and, when that brings no usable file, by
// IMDb id. Only searches; the resolver downloads. Never throws: a failure is an empty list. The
// API key comes from the configuration; with none the client sends nothing. The key travels in
// the query, so request URLs are logged redacted and never whole.
//
// Threads: build and call on the thread with the Qt event loop; calls may overlap. A call in
// flight keeps what it needs alive, so the client may be destroyed meanwhile.
#include "app/Data/Subs/WyzieEntry.h"
#include "app/Data/Subs/WyzieSearchParams.h"

#include "platform/Dispatch/CancelToken.h"
#include "platform/Net/HttpClient.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vezl {

class WyzieClient {
public:
    struct Environment {
        QString origin = QStringLiteral("https://sub.wyzie.ru");
        QString appVersion = QStringLiteral("0"); // for the User-Agent "vezl-tv v<version>"
        plat::HttpClient::Options http = defaultHttpOptions();
    };

    // 10 s without progress, 16 s for a whole request.
    static plat::HttpClient::Options defaultHttpOptions();

    explicit WyzieClient(QString apiKey);
    WyzieClient(QString apiKey, Environment environment);

    const QString& apiKey() const;

    // Files with a non-empty url in the answer's order; the first identifier that gives any wins.
    QCoro::Task<QList<WyzieEntry>> search(WyzieSearchParams params, plat::CancelToken token = {}) const;

    // The query for one identifier (without "?"); absent when it cannot be encoded.
    std::optional<QString> searchQuery(const QString& id, const WyzieSearchParams& params) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vezl
