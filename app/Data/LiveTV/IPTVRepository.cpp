#include "app/Data/LiveTV/IPTVRepository.h"

#include "app/Data/LiveTV/IPTVError.h"
#include "app/Data/LiveTV/IPTVText.h"
#include "app/Data/LiveTV/LiveTVLog.h"

#include "platform/Dispatch/Sleep.h"
#include "platform/Net/CurlTransfer.h"
#include "platform/Dispatch/WorkerPool.h"
#include "platform/Log/UrlRedaction.h"

#include <QUrl>

#include <type_traits>
#include <utility>

namespace vezl {

namespace {

constexpr std::size_t kMaxPlaylistBytes = 4u << 20;
constexpr std::size_t kSearchLimit = 300;
constexpr int kAttemptsPerAddress = 2;

using Bytes = std::vector<std::uint8_t>;

// The channels of one successful load and their lower-cased names, shared read-only with the
// worker that searches them.
struct Catalogue {
    std::vector<LiveChannel> channels;
    std::vector<QString> lowercasedNames;
};

struct Ingested {
    std::shared_ptr<const Catalogue> catalogue;
    std::vector<LiveRail> rails;     // for the cache
    std::vector<LiveRail> delivered; // the caller's copy, made here rather than on the main thread
};

QByteArrayView viewOf(const Bytes& bytes)
{
    return QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

Ingested ingestOnWorker(const Bytes& body)
{
    auto catalogue = std::make_shared<Catalogue>();
    catalogue->channels = IPTVRepository::parseUtf8(viewOf(body));
    if (catalogue->channels.empty()) return {};
    catalogue->lowercasedNames = IPTVRepository::lowercasedNames(catalogue->channels);
    Ingested out;
    out.rails = IPTVRepository::curate(catalogue->channels, catalogue->lowercasedNames);
    out.delivered = out.rails;
    out.catalogue = std::move(catalogue);
    return out;
}

std::vector<LiveChannel> searchOnWorker(const Catalogue& catalogue, const QString& query)
{
    std::vector<const LiveChannel*> prefix;
    std::vector<const LiveChannel*> inside;
    for (std::size_t i = 0; i < catalogue.channels.size(); ++i) {
        const QString& name = catalogue.lowercasedNames[i];
        if (name.startsWith(query))
            prefix.push_back(&catalogue.channels[i]);
        else if (inside.size() < kSearchLimit && name.contains(query))
            inside.push_back(&catalogue.channels[i]);
    }
    std::vector<LiveChannel> out;
    for (const auto* list : {&prefix, &inside}) {
        for (const LiveChannel* channel : *list) {
            if (out.size() == kSearchLimit) return out;
            out.push_back(*channel);
        }
    }
    return out;
}

// One attempt's playlist body, or why it failed.
struct Attempt {
    Bytes body;
    std::optional<IPTVError> error;
    bool cancelled = false;
};

// One GET on the worker: the transfer blocks that thread only, so a list of many megabytes never
// holds up the main thread.
Attempt attemptOnWorker(const IPTVRepository::TransferOptions& options, const std::string& url,
                        const plat::CancelToken& token)
{
    plat::CurlTransfer transfer(options);
    Attempt out;
    const auto result = transfer.fetch({url, false, std::nullopt, {}}, out.body, options.maxBodyBytes, &token);
    using Failure = plat::CurlTransfer::Failure;
    if (result.failure == Failure::cancelled || token.isCancelled()) {
        out.cancelled = true;
    } else if (result.failure == Failure::bodyTooLarge) {
        out.error = IPTVError(IPTVError::Kind::tooLarge,
                              QStringLiteral("larger than %1 bytes").arg(options.maxBodyBytes), result.failure);
    } else if (!result.ok()) {
        out.error = IPTVError(IPTVError::Kind::transfer, QString::fromStdString(result.message), result.failure);
    } else if (const long status = result.head ? result.head->status : 0; status != 200) {
        out.error = IPTVError(IPTVError::Kind::badServerResponse, QStringLiteral("HTTP %1").arg(status), Failure::none,
                              static_cast<int>(status));
    } else if (!viewOf(out.body).contains("#EXTINF")) {
        out.error = IPTVError(IPTVError::Kind::cannotParseResponse, QStringLiteral("no #EXTINF line"));
    }
    if (out.error) out.body.clear();
    return out;
}

} // namespace

struct IPTVRepository::State {
    explicit State(Environment env)
        : environment(std::move(env))
        , pool("iptv", 2)
    {
    }

    plat::Scheduler& scheduler() const
    {
        return environment.scheduler ? *environment.scheduler : plat::Scheduler::system();
    }

    // Lets big values go on the worker: freeing a whole channel list costs the main thread
    // as much as building it.
    template <typename T>
    void dropOnWorker(T value)
    {
        auto held = std::make_shared<T>(std::move(value));
        pool.async([held]() mutable { held.reset(); });
    }

    Environment environment;
    plat::WorkerPool pool; // fetching, parsing, curating, searching: never the main thread
    QStringList userSources;
    std::shared_ptr<const std::vector<LiveRail>> cachedRails; // null: nothing cached
    std::shared_ptr<const Catalogue> catalogue;               // null until a load finds channels
};

namespace {

using State = IPTVRepository::State;
using TransferOptions = IPTVRepository::TransferOptions;

// Runs `work` on the repository's worker and resumes here with its result. `work` captures only
// references to the awaiting coroutine's locals, which outlive it since the coroutine waits for
// it; a lambda holding values of its own would be a temporary of the co_await expression, which
// this compiler may destroy twice.
template <typename F>
auto onWorker(State& state, F work)
{
    static_assert(std::is_trivially_destructible_v<F>);
    return state.pool.run(work);
}

// The body of the first playlist that loads; throws the last attempt's error.
QCoro::Task<Bytes> fetchPlaylist(std::shared_ptr<State> state, plat::CancelToken token)
{
    const QStringList sources = state->userSources;
    const TransferOptions options = state->environment.transfer;
    std::optional<IPTVError> last;
    for (const QString& address : sources) {
        const QUrl url(address, QUrl::StrictMode);
        if (address.isEmpty() || !url.isValid()) continue;
        const std::string text = address.toStdString();
        for (int n = 0; n < kAttemptsPerAddress; ++n) {
            // A pause cut short by cancellation is not waited out; the next request then ends cancelled.
            if (n > 0) co_await plat::sleep(state->environment.timings.retryPause, token, state->scheduler());
            Attempt result =
                co_await onWorker(*state, [&options, &text, &token] { return attemptOnWorker(options, text, token); });
            if (result.cancelled) throw plat::CancellationError();
            if (!result.error) co_return std::move(result.body);
            qCInfo(lcLiveTV) << "playlist attempt failed:" << plat::redactUrl(address) << result.error->what();
            // The size cap refuses the same list on every try; asking again only downloads it again.
            const bool final = result.error->kind() == IPTVError::Kind::tooLarge;
            last = std::move(result.error);
            if (final) break;
        }
    }
    if (!last) throw IPTVError(IPTVError::Kind::cannotLoadFromNetwork, QStringLiteral("no valid playlist address"));
    throw *last;
}

// Parses and curates on the worker; stores the result unless the text held no usable channel.
QCoro::Task<std::optional<std::vector<LiveRail>>> ingest(std::shared_ptr<State> state, Bytes body)
{
    Ingested result = co_await onWorker(*state, [&body] { return ingestOnWorker(body); });
    state->dropOnWorker(std::move(body));
    if (!result.catalogue) co_return std::nullopt;
    state->dropOnWorker(std::make_pair(
        std::exchange(state->catalogue, std::move(result.catalogue)),
        std::exchange(state->cachedRails, std::make_shared<const std::vector<LiveRail>>(std::move(result.rails)))));
    co_return std::move(result.delivered);
}

QCoro::Task<std::vector<LiveRail>> loadRailsOf(std::shared_ptr<State> state, bool forceReload, plat::CancelToken token)
{
    if (!forceReload && state->cachedRails) {
        const std::shared_ptr<const std::vector<LiveRail>> cached = state->cachedRails;
        co_return co_await onWorker(*state, [&cached] { return std::vector<LiveRail>(*cached); });
    }
    if (state->userSources.isEmpty()) co_return std::vector<LiveRail>{};
    Bytes body = co_await fetchPlaylist(state, token);
    auto rails = co_await ingest(state, std::move(body));
    if (!rails) co_return std::vector<LiveRail>{};
    co_return std::move(*rails);
}

QCoro::Task<std::vector<LiveChannel>> searchChannelsOf(std::shared_ptr<State> state, QString rawQuery,
                                                       plat::CancelToken token)
{
    const QString query = iptvtext::trimmed(QStringView(rawQuery)).toString().toLower();
    if (iptvtext::graphemeCount(query) < 2) co_return std::vector<LiveChannel>{};
    if (!state->catalogue && !state->cachedRails && !state->userSources.isEmpty()) {
        try {
            Bytes body = co_await fetchPlaylist(state, token);
            co_await ingest(state, std::move(body));
        } catch (...) {
            // A search answers from what is there; a failed load leaves nothing to search.
        }
    }
    std::shared_ptr<const Catalogue> catalogue = state->catalogue;
    if (!catalogue || token.isCancelled()) co_return std::vector<LiveChannel>{};
    co_return co_await onWorker(*state, [&catalogue, &query] { return searchOnWorker(*catalogue, query); });
}

} // namespace

IPTVRepository::TransferOptions IPTVRepository::defaultTransferOptions()
{
    TransferOptions options;
    options.idleTimeout = std::chrono::seconds(60);
    options.totalTimeout = std::chrono::seconds(120);
    options.userAgent = kBrowserUserAgent;
    options.maxBodyBytes = kMaxPlaylistBytes;
    return options;
}

IPTVRepository::IPTVRepository()
    : IPTVRepository(Environment{})
{
}

IPTVRepository::IPTVRepository(Environment environment)
    : m_state(std::make_shared<State>(std::move(environment)))
{
}

IPTVRepository::~IPTVRepository() = default;

void IPTVRepository::setUserSources(const QStringList& sources)
{
    if (sources == m_state->userSources) return;
    m_state->userSources = sources;
    m_state->dropOnWorker(std::exchange(m_state->cachedRails, nullptr));
}

const QStringList& IPTVRepository::userSources() const { return m_state->userSources; }

QCoro::Task<std::vector<LiveRail>> IPTVRepository::loadRails(bool forceReload, plat::CancelToken token)
{
    return loadRailsOf(m_state, forceReload, std::move(token));
}

QCoro::Task<std::vector<LiveChannel>> IPTVRepository::searchChannels(QString query, plat::CancelToken token)
{
    return searchChannelsOf(m_state, std::move(query), std::move(token));
}

const std::vector<LiveRail>* IPTVRepository::cachedRails() const { return m_state->cachedRails.get(); }

const std::vector<LiveChannel>& IPTVRepository::allChannels() const
{
    static const std::vector<LiveChannel> none;
    return m_state->catalogue ? m_state->catalogue->channels : none;
}

} // namespace vezl
