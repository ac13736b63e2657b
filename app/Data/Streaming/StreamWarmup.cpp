/*
 * Warms a source's server with a two-byte range request, limited per host. warm parses the address
 * and asks claimHost whether the host's interval has passed. It then spawns the request with
 * shared copies of the client and the running counter, so the task never touches this object.
 */
#include "app/Data/Streaming/StreamWarmup.h"

#include "platform/Dispatch/Spawn.h"

#include <QUrl>

#include <utility>

namespace vezl {

namespace {

plat::HttpClient::Options warmupHttpOptions(plat::HttpClient::Options options, const QString& userAgent)
{
    options.userAgent = userAgent.toUtf8();
    return options;
}

} // namespace

plat::HttpClient::Options StreamWarmup::defaultHttpOptions()
{
    plat::HttpClient::Options options;
    options.idleTimeout = std::chrono::seconds(8);
    options.cachePolicy = plat::HttpClient::CachePolicy::none;
    return options;
}

StreamWarmup::StreamWarmup(Environment environment)
    : m_clock(*environment.clock)
    , m_timings(environment.timings)
    , m_http(std::make_shared<plat::HttpClient>(warmupHttpOptions(environment.http, environment.userAgent)))
{
}

StreamWarmup::~StreamWarmup() { m_lifetime.cancel(); }

bool StreamWarmup::claimHost(const QString& host)
{
    // The time is recorded when the host is claimed, before any request is made, so a host whose
    // warm-up fails is also not tried again within the interval.
    const auto now = m_clock.now();
    std::lock_guard lock(m_mutex);
    const auto last = m_warmedAt.find(host);
    if (last != m_warmedAt.end() && now - last->second < m_timings.hostInterval) return false;
    m_warmedAt[host] = now;
    return true;
}

void StreamWarmup::warm(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || !claimHost(parsed.host())) return;

    plat::HttpClient::Request request;
    request.url = parsed;
    request.headers = {{"Range", "bytes=0-1"}};
    request.maxBodyBytes = maxBodyBytes;
    ++*m_running;
    plat::spawn([http = m_http, running = m_running, request = std::move(request),
                 token = m_lifetime.child()]() -> QCoro::Task<> {
        co_await http->send(request, token);
        --*running;
    });
}

} // namespace vezl
