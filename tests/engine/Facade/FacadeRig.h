#pragma once
// A BrisenEngine for tests, and what the tests watch it with.
//
// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"
#include "engine/Native/SystemPlayerHost.h"
#include "platform/Dispatch/FakeScheduler.h"
#include "platform/Media/FakePlayerBackend.h"
#include "platform/Media/RecordingVideoSink.h"
#include "tests/engine/Facade/SeekCountingBackend.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TaskOutcome.h"

#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vezl::test {

struct FacadeRig {
    // gstreamerCountingSeeks: GStreamer players whose seeks are counted in `seekCount` (the
    // native host's and the system player's audio host's).
    enum class Player { gstreamer, gstreamerCountingSeeks, fake };

    // An engine whose native hosts play on GStreamer (null audio output, frames counted by
    // `frames`) or on fake backends (the newest in `backend`), whose timed steps run on
    // `scheduler`, and whose sessions keep their folders under `segmentRoot`. `configure` may
    // change the rest of the engine's environment (its open pool, its readers' waits).
    explicit FacadeRig(Player player, brisen::BrisenEngine::Timings timings = {},
                       const std::function<void(brisen::BrisenEngine::Environment&)>& configure = {});
    ~FacadeRig();

    std::shared_ptr<Outcome<std::optional<brisen::SourceProbe>>>
    load(const std::string& url, brisen::LoadOptions options = {}, std::optional<double> start = std::nullopt);
    std::shared_ptr<Outcome<std::optional<brisen::SourceProbe>>>
    load(brisen::MediaSource source, brisen::LoadOptions options = {}, std::optional<double> start = std::nullopt);
    // Waits for the outcome; true when it ended within the limit.
    template <typename T>
    static bool finish(const std::shared_ptr<Outcome<T>>& outcome,
                       std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        return waitUntil([&] { return outcome->done; }, limit);
    }

    // True once the engine plays on a player that renders: phase playing, player playing and
    // (on GStreamer) at least `minFrames` frames on the surface.
    bool playsFrames(std::uint64_t minFrames = 10, std::chrono::milliseconds limit = std::chrono::seconds(30));

    // Records every value the named published values take, as "name=value", in order.
    void record();
    std::vector<std::string> events;

    plat::FakeScheduler scheduler;
    plat::RecordingVideoSink frames;
    plat::FakePlayerBackend* backend = nullptr; // fake player: the newest host's backend
    std::shared_ptr<SeekCount> seekCount = std::make_shared<SeekCount>();
    bool autoPreroll = true;  // fake player: items preroll by themselves
    int frozenPositionMs = 0; // fake player: its position watch (0: none)
    QTemporaryDir segmentRoot;
    std::unique_ptr<brisen::BrisenEngine> engine;

private:
    std::vector<plat::Subscription> m_subs;
};

// A Blu-ray image (UDF 1.02 via genisoimage) whose one clip is 4 s of 320x240 H.264 + AAC.
std::filesystem::path h264BluRayImage();

// A Blu-ray image of two titles: a 4 s 320x240 clip with chapters at 0 and 2 s, and a 3 s
// 160x120 clip with one chapter.
std::filesystem::path twoTitleBluRayImage();

// A Blu-ray image whose one title is "h264-aac-600s.m2ts" (30 s whose timestamps start near
// 600 s), with chapters at its start and 10 s in.
std::filesystem::path bluRayImageStartingNearTenMinutes();

// The body of a GET (empty on failure); runs the event loop meanwhile.
std::string httpGet(const std::string& url);
// What the engine's native session serves now: the init section and every segment of its
// media playlist, in order (empty without a session).
std::string servedMedia(brisen::BrisenEngine& engine);
// The frequency of the tone in the first audio stream of `media` (all channels summed), in Hz;
// 0 when nothing decodes.
double dominantToneHz(const std::string& media);

// Threads and open descriptors of this process.
int threadCount();
// The names of this process's threads, sorted.
std::vector<std::string> threadNames();
int openDescriptorCount();
// What each open descriptor refers to ("socket:[123]", "/path", ...), sorted.
std::vector<std::string> openDescriptorTargets();
// Entries below a folder (recursively).
int entriesBelow(const std::filesystem::path& folder);

std::string toString(const brisen::PlaybackState& s);
// The text of a captured error ("" for none).
std::string describeError(const std::exception_ptr& error);

} // namespace vezl::test
