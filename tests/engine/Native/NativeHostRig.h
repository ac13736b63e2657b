#pragma once
// A SystemPlayerHost for tests: over a FakePlayerBackend on a FakeScheduler (fakeRig), or over
// GStreamer with a null audio output and a recording video sink (gstRig), recording every value
// the host publishes.
//
// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Native/SystemPlayerHost.h"
#include "platform/Dispatch/FakeScheduler.h"
#include "platform/Media/FakePlayerBackend.h"
#include "platform/Media/RecordingVideoSink.h"
#include "tests/support/TestHttpServer.h"

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vezl::test {

// Serves the folder of the HLS media fixture `name` (see mediaFixture) on `server` and returns
// the URL of its playlist.
std::string serveHlsFixture(TestHttpServer& server, const std::string& name);

// A folder with index.m3u8: 12 s of 320x240 H.264 + AAC in 1 s fMP4 segments s0.m4s ... s11.m4s
// (init.mp4), made once and cached. Serve it with serveFolder().
std::filesystem::path oneSecondSegmentsSite();
// Serves every file of `folder` at "/" + its name; returns the URL of its index.m3u8.
std::string serveFolder(TestHttpServer& server, const std::filesystem::path& folder);

struct NativeHostRig {
    // Over a fake backend; timed steps wait for scheduler.advance().
    static std::unique_ptr<NativeHostRig> fake(brisen::NativeHostTimings timings = {});
    // Over GStreamer; timed steps run on the system scheduler with `timings`.
    static std::unique_ptr<NativeHostRig> gst(brisen::NativeHostTimings timings = {});
    ~NativeHostRig();

    // load() as a remux session calls it: forward buffer 4 s, end failures counted, seeks held by
    // `seekReady`.
    void loadSession(const std::string& url, std::optional<double> start = std::nullopt, bool inPlaceSwap = false);
    // The seek gate every load hands the player. A gst rig that seeks, or changes the rate of, HLS
    // gives the gate of the server it plays from, as the engine does (HLSLocalServer::seekGate,
    // TestHttpServer::seekGate): without it GStreamer's HLS client can abort the process.
    std::function<bool()> seekReady;

    // The result of host->seek(), once it is there.
    struct SeekCall {
        std::vector<bool> results; // one entry per resumption (must never exceed one)
    };
    std::shared_ptr<SeekCall> seek(double seconds, std::optional<double> deadline);

    plat::FakeScheduler scheduler;
    plat::FakePlayerBackend* backend = nullptr; // fake rigs only
    plat::RecordingVideoSink recorder;          // gst rigs only
    std::unique_ptr<brisen::SystemPlayerHost> host;

    // Every value each published value took, from subscription on.
    std::vector<bool> isReady;
    std::vector<double> duration;
    std::vector<float> rate;
    std::vector<plat::TimeControlStatus> timeControl;
    std::vector<bool> didReachEnd;
    std::vector<std::optional<std::string>> failureMessage;
    std::vector<std::optional<brisen::DisplayRejection>> rejection;
    std::vector<int> stallCount;
    std::vector<int> endFailureCount;
    std::vector<double> currentTime;
    std::vector<double> renderedTime;

private:
    NativeHostRig() = default;
    void record();
    std::vector<plat::Subscription> m_subs;
};

} // namespace vezl::test
