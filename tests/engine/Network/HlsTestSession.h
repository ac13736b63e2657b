#pragma once
// One served session for the server's tests: a SegmentCache in a fresh root, a
// FakeSegmentProducer filling it from a pre-made fMP4 HLS fixture, a VideoSegmentProvider over
// the fixture's plan and an HLSLocalServer over that provider. Teardown runs in the session's
// stop order: waiters cancelled, cache closed (which wakes every serve), server stopped,
// producer stopped.
#include "engine/Network/HLSLocalServer.h"
#include "engine/Video/Muxing/SegmentCache.h"
#include "engine/Video/Producer/VideoSegmentProvider.h"
#include "tests/engine/Network/FakeSegmentProducer.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vezl::test {

struct HlsTestSessionOptions {
    std::string fixture = "hls-fmp4";
    double scale = 0.1; // real seconds per production second; also scales the timings below
    brisen::HLSServerTimings serverTimings = brisen::HLSServerTimings::forSystemPlayer();
    brisen::VideoSegmentProvider::Timings providerTimings = brisen::VideoSegmentProvider::Timings::forSystemPlayer();
    std::int64_t forwardWindow = 6;
    std::int64_t budgetBytes = 64 << 20;
    bool startProducer = true;
    plat::Scheduler* scheduler = nullptr; // runs the server's slow-serve timers (the system one when null)
};

// A fresh folder under the test build's temporary folder.
std::filesystem::path freshTestFolder(const std::string& name);

class HlsTestSession {
public:
    explicit HlsTestSession(HlsTestSessionOptions options = {});
    ~HlsTestSession();

    std::string url(const std::string& path) const;
    std::uint16_t port() const { return server->port(); }
    // Stores every segment at once (a cached session).
    void storeAll();
    void stop();

    std::filesystem::path root;
    std::shared_ptr<brisen::SegmentCache> cache;
    std::unique_ptr<FakeSegmentProducer> producer;
    std::shared_ptr<brisen::VideoSegmentProvider> provider;
    std::shared_ptr<brisen::HLSLocalServer> server;
    std::filesystem::path fixtureFolder;

private:
    bool stopped_ = false;
};

} // namespace vezl::test
