/*
 * Sets up and tears down a complete loopback HLS stack for network tests, in fresh temporary
 * folders. The constructor builds it in dependency order: a cache in a new root, a producer that
 * fills the cache from a fixture, a provider over the producer's plan and session, and a server
 * over the provider. `stop` tears it down once, whether a test calls it or the destructor does.
 * `storeAll` starts production and blocks until every planned segment is in the cache.
 */
#include "tests/engine/Network/HlsTestSession.h"

#include "tests/support/MediaFixtures.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vezl::test {

fs::path freshTestFolder(const std::string& name)
{
    // Shared by every call in the process, so two sessions with the same name still get different
    // folders.
    static std::atomic<int> counter{0};
    const char* tmp = std::getenv("VEZL_TEST_TMP");
    // A set, non-empty VEZL_TEST_TMP takes precedence over the system temporary folder.
    const fs::path base = tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path();
    // The process id and the counter together keep folders apart across parallel test processes
    // and repeated calls, e.g. "hls-session-4242-0", then "hls-session-4242-1".
    auto folder = base / ("hls-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Removes anything left behind under the same name before the folder is recreated empty.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

HlsTestSession::HlsTestSession(HlsTestSessionOptions options)
{
    root = freshTestFolder("session") / "brisen-segments";
    fixtureFolder = mediaFixture(options.fixture).parent_path();
    cache = std::make_shared<brisen::SegmentCache>(options.forwardWindow, 20, options.budgetBytes, root);
    producer = std::make_unique<FakeSegmentProducer>(fixtureFolder, cache, options.scale);
    brisen::HLSSegmentProvider::Attributes attributes;
    attributes.codecsString = "avc1.42c00d,mp4a.40.2";
    attributes.width = 320;
    attributes.height = 240;
    attributes.frameRate = 25.0;
    attributes.sourceBitrate = 400'000;
    // The provider reads the producer's plan and session, so the producer must be built first.
    provider = std::make_shared<brisen::VideoSegmentProvider>(cache, producer->plan(), attributes, producer->session(),
                                                              brisen::VideoSegmentProvider::Subtitles{},
                                                              options.providerTimings.scaled(options.scale));
    // No second argument is passed to the server, and its timings are scaled by the same factor as
    // the provider's.
    server = brisen::HLSLocalServer::create(provider, std::nullopt, options.serverTimings.scaled(options.scale),
                                            options.scheduler);
    server->start();
    // With startProducer false, nothing fills the cache until the test starts the producer or
    // calls storeAll.
    if (options.startProducer) producer->start(0);
}

HlsTestSession::~HlsTestSession() { stop(); }

void HlsTestSession::stop()
{
    // Makes stop idempotent, so an explicit stop followed by the destructor's call does nothing
    // the second time.
    if (stopped_) return;
    stopped_ = true;
    provider->cancelWaiters();
    cache->close();
    server->stop();
    producer->stop();
}

std::string HlsTestSession::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(server->port()) + path;
}

void HlsTestSession::storeAll()
{
    producer->start(0);
    // Polls in 10 ms waits until the cache holds as many segments as the plan lists; it also
    // returns if the cache is closed, so a stopped session cannot hang it.
    const auto count = static_cast<std::int64_t>(producer->plan().size());
    while (cache->count() < count && !cache->isClosed()) cache->waitForTargetChange(-2, 0.01);
}

} // namespace vezl::test
