#pragma once
// ArabicToonsResolver: the client of the dubbed-cartoon catalogue that the companion web service
// serves as JSON under "/dubbed/": one page of a category, search results, and a series' episode
// list sorted by the numeric value of each episode's "ep" key and numbered from 1.
//
// Requests: GET base + "/dubbed/catalog?cat=&page=", "/dubbed/search?q=" (the query trimmed) and
// "/dubbed/episodes?slug=&id="; query values are escaped so "+", "&" and "=" arrive as themselves.
// Only http and https are fetched, also after redirects. No header of its own, no cache, 20 s
// without progress ends a request, no retry.
//
// Failures never throw: without a configured base, or when the request fails, the status is not
// exactly 200 or the body does not decode (one bad item fails the whole answer), catalog() and
// search() give an empty list and episodes() gives nothing (told apart from an empty list).
// Cancelling the token throws plat::CancellationError, so a caller can tell its own cancellation
// from an empty answer.
//
// Threads: build and call on the main thread (it has the Qt event loop); calls may overlap and
// keep no state between them. A call in flight keeps what it needs alive, so the resolver may be
// destroyed meanwhile. The decoders are pure and may run on any thread.
#include "app/Domain/DubbedCategory.h"
#include "app/Data/Streaming/DubbedEpisode.h"
#include "app/Domain/DubbedSeries.h"

#include "platform/Dispatch/CancelToken.h"
#include "platform/Net/HttpClient.h"

#include <QByteArrayView>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vezl {

class ArabicToonsResolver {
public:
    // 20 s without progress, no cache, nothing else set.
    static plat::HttpClient::Options defaultHttpOptions();

    // `baseUrl`: the companion service's address (trimmed, no trailing "/"); empty when not
    // configured, and then no request is ever sent.
    explicit ArabicToonsResolver(QString baseUrl, plat::HttpClient::Options http = defaultHttpOptions());
    ~ArabicToonsResolver();
    ArabicToonsResolver(const ArabicToonsResolver&) = delete;
    ArabicToonsResolver& operator=(const ArabicToonsResolver&) = delete;

    // One page of a category in the service's order; any page number is sent as it is.
    QCoro::Task<std::vector<DubbedSeries>> catalog(DubbedCategory category, std::int64_t page,
                                                   plat::CancelToken token = {});
    // Nothing is sent for a query of only spaces and line breaks.
    QCoro::Task<std::vector<DubbedSeries>> search(QString query, plat::CancelToken token = {});
    QCoro::Task<std::optional<std::vector<DubbedEpisode>>> episodes(DubbedSeries series, plat::CancelToken token = {});

    // The answers' wire forms: {"items": [{"slug", "id", "title", "kind"}]} and
    // {"episodes": [{"number" (an integer, read and ignored), "ep"}]}; every listed key is
    // required, others are ignored. A "kind" other than exactly "movie" is a series.
    static std::optional<std::vector<DubbedSeries>> decodeItems(QByteArrayView body);
    // Sorted stably by the value of "ep" (a whole signed decimal within 64 bits, else 0), numbered from 1.
    static std::optional<std::vector<DubbedEpisode>> decodeEpisodes(QByteArrayView body);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vezl
