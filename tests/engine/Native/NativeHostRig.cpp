/*
 * Builds NativeHostRig test fixtures and the HLS serving helpers they play from. fake() wires a
 * SystemPlayerHost to a FakePlayerBackend and the rig's FakeScheduler, while gst() uses a real
 * SystemPlayer with null audio output and attaches the rig's recording video sink. Both then call
 * record(), which subscribes to every value the host publishes and appends each one to the rig's
 * vectors. loadSession and seek wrap the host's load and coroutine seek for tests.
 */
#include "tests/engine/Native/NativeHostRig.h"

#include "tests/support/DiscFixtures.h"
#include "tests/support/MediaFixtures.h"

#include <filesystem>

namespace vezl::test {

std::string serveFolder(TestHttpServer& server, const std::filesystem::path& folder)
{
    // Only the folder's top level is listed, and anything that is not a regular file (subfolders
    // included) is skipped.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const auto ext = entry.path().extension().string();
        // The content type comes from the extension alone. Every file that is neither .m3u8 nor
        // .ts, including .m4s segments and init.mp4, is served as video/mp4.
        const std::string type = ext == ".m3u8" ? "application/vnd.apple.mpegurl"
            : ext == ".ts"                      ? "video/mp2t"
                                                : "video/mp4";
        server.serve("/" + entry.path().filename().string(), HttpAnswer::fromFile(entry.path(), type));
    }
    // Returns the URL of /index.m3u8 whatever the folder holds; the path is not checked against
    // the files just served.
    return server.url("/index.m3u8");
}

std::string serveHlsFixture(TestHttpServer& server, const std::string& name)
{
    const auto index = mediaFixture(name);
    serveFolder(server, index.parent_path());
    // Unlike serveFolder's fixed index.m3u8, the URL returned here is the fixture's own file name
    // within the served folder.
    return server.url("/" + index.filename().string());
}

std::filesystem::path oneSecondSegmentsSite()
{
    return DiscFixtures::cached("native-host-sites-v1", "one-second-segments", [](const std::filesystem::path& dir) {
        // With 25 fps and -g 25 there is one keyframe per second, which matches -hls_time 1, so
        // each of the 12 segments starts on a keyframe.
        DiscFixtures::run("ffmpeg -nostdin -y -f lavfi -i testsrc2=s=320x240:r=25:d=12 -f lavfi -i sine=d=12 "
                          "-c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac -f hls -hls_time 1 -hls_playlist_type vod "
                          "-hls_segment_type fmp4 -hls_fmp4_init_filename init.mp4 -hls_segment_filename '" +
                          (dir / "s%d.m4s").string() + "' '" + (dir / "index.m3u8").string() + "'");
    });
}

std::unique_ptr<NativeHostRig> NativeHostRig::fake(brisen::NativeHostTimings timings)
{
    // The constructor is private, so std::make_unique cannot reach it and a plain new is used
    // instead.
    std::unique_ptr<NativeHostRig> rig(new NativeHostRig);
    auto backend = std::make_unique<plat::FakePlayerBackend>();
    // Keeps a non-owning pointer before the backend is moved into SystemPlayer; it stays valid
    // only while host lives.
    rig->backend = backend.get();
    // Only the fake rig hands its FakeScheduler to the host, so its timed steps advance through
    // that scheduler.
    rig->host = std::make_unique<brisen::SystemPlayerHost>(std::make_unique<plat::SystemPlayer>(std::move(backend)),
                                                             timings, rig->scheduler);
    rig->record();
    return rig;
}

std::unique_ptr<NativeHostRig> NativeHostRig::gst(brisen::NativeHostTimings timings)
{
    std::unique_ptr<NativeHostRig> rig(new NativeHostRig);
    auto player =
        std::make_unique<plat::SystemPlayer>(plat::SystemPlayer::Options{plat::SystemPlayer::AudioOutput::null});
    rig->host = std::make_unique<brisen::SystemPlayerHost>(std::move(player), timings);
    rig->host->playerLayer().attach(rig->recorder.videoSink());
    rig->record();
    return rig;
}

NativeHostRig::~NativeHostRig()
{
    // Subscriptions go first, then the current item is unloaded, then the host is destroyed.
    // Without the explicit reset the host would outlive the recording vectors, which are destroyed
    // before it in reverse declaration order.
    m_subs.clear();
    if (host) host->unloadCurrentItem(false);
    host.reset();
}

void NativeHostRig::record()
{
    auto& h = *host;
    m_subs.push_back(h.isReady.sink([this](bool v) { isReady.push_back(v); }));
    m_subs.push_back(h.duration.sink([this](double v) { duration.push_back(v); }));
    m_subs.push_back(h.rate.sink([this](float v) { rate.push_back(v); }));
    m_subs.push_back(h.timeControlStatus.sink([this](plat::TimeControlStatus v) { timeControl.push_back(v); }));
    m_subs.push_back(h.didReachEnd.sink([this](bool v) { didReachEnd.push_back(v); }));
    m_subs.push_back(h.failureMessage.sink([this](const auto& v) { failureMessage.push_back(v); }));
    m_subs.push_back(h.pendingDisplayRejection.sink([this](const auto& v) { rejection.push_back(v); }));
    m_subs.push_back(h.stallCount.sink([this](int v) { stallCount.push_back(v); }));
    m_subs.push_back(h.endFailureCount.sink([this](int v) { endFailureCount.push_back(v); }));
    m_subs.push_back(h.currentTime.sink([this](double v) { currentTime.push_back(v); }));
    m_subs.push_back(h.renderedTime.sink([this](double v) { renderedTime.push_back(v); }));
}

void NativeHostRig::loadSession(const std::string& url, std::optional<double> start, bool inPlaceSwap)
{
    // seekReady is copied into the load request at this moment, so it must be assigned before
    // loadSession is called.
    host->load({.url = url,
                .startPosition = start,
                .forwardBufferSeconds = 4.0,
                .inPlaceSwap = inPlaceSwap,
                .seekReady = seekReady});
}

std::shared_ptr<NativeHostRig::SeekCall> NativeHostRig::seek(double seconds, std::optional<double> deadline)
{
    auto call = std::make_shared<SeekCall>();
    // The host pointer and the result holder are coroutine parameters rather than captures.
    // Parameters are copied into the coroutine frame, whereas captures would live in this lambda
    // object, which is gone once run returns while the seek is still suspended.
    auto run = [](brisen::SystemPlayerHost* host, double s, std::optional<double> d,
                  std::shared_ptr<SeekCall> out) -> QCoro::Task<> {
        const bool result = co_await host->seek(s, d);
        out->results.push_back(result);
    };
    // The returned task is discarded, and the outcome shows up later in call->results. The host
    // must stay alive until the seek resumes.
    run(host.get(), seconds, deadline, call);
    return call;
}

} // namespace vezl::test
