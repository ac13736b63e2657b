// The GStreamer backend loading an item again where it stood, on a real sound server (a private
// PulseAudio daemon with a null sink). A null sink with no stream to ask for less latency renders
// two seconds ahead, and a stream that comes after can take back only its own latency of that:
// a new stream opened once the old one has closed then plays nothing for up to two seconds.
#include "platform/Media/GstPlayerBackend.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <set>
#include <sstream>

using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

struct Recorder final : plat::SystemPlayerBackend::Events {
    bool prerolled = false;
    bool seekDone = false;
    std::vector<std::string> errors;
    void backendPrerolled() override { prerolled = true; }
    void backendSeekDone() override { seekDone = true; }
    void backendSeekFailed() override { errors.push_back("seek failed"); }
    void backendBuffering(int) override { }
    void backendDurationChanged() override { }
    void backendEndOfStream() override { errors.push_back("end of stream"); }
    void backendError(const plat::PlayerError& error) override { errors.push_back(error.description); }
    void backendWarning(const plat::ErrorLogEvent&) override { }
    void backendDownloaded(const plat::AccessLogEvent&) override { }
    void backendStreamsChanged(const std::vector<plat::MediaStreamInfo>&) override { }
    void backendFirstVideoFrame() override { }
    void backendVideoDecoder(const std::string&, bool) override { }
    void backendTextCue(const std::string&, double, double) override { }
};

std::set<std::string> playbackStreams(const PulseAudioDaemon& daemon)
{
    std::istringstream lines(daemon.run("pactl list short sink-inputs 2>/dev/null"));
    std::set<std::string> ids;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) ids.insert(line.substr(0, line.find('\t')));
    return ids;
}

// The fewest streams the server held at once, from its own account of streams coming and going
// (`pactl subscribe`), starting from `before`.
std::size_t fewestStreams(const std::string& events, std::set<std::string> live)
{
    static const std::regex event(R"(Event '(new|remove)' on sink-input #([0-9]+))");
    std::size_t fewest = live.size();
    for (std::sregex_iterator it(events.begin(), events.end(), event), end; it != end; ++it) {
        if ((*it)[1] == "new")
            live.insert((*it)[2]);
        else
            live.erase((*it)[2]);
        fewest = std::min(fewest, live.size());
    }
    return fewest;
}

} // namespace

TEST(GstPlayerBackendOnASoundServer, ALoadInPlaceKeepsAStreamOpenAndPlaysAtOnce)
{
    PulseAudioDaemon* daemon = PulseAudioDaemon::current();
    ASSERT_NE(daemon, nullptr) << "runs only on a private sound server (VEZL_TEST_SOUND_SERVER=pulse)";
    TestHttpServer server;
    server.serve("/storm.m4a", HttpAnswer::fromFile(mediaFixture("storm-aac.m4a"), "audio/mp4"));
    const std::string url = server.url("/storm.m4a");
    plat::GstPlayerBackend backend(plat::GstPlayerBackend::AudioSinkChoice::automatic);
    Recorder events;
    backend.setEvents(&events);
    backend.load({url, {}, 0, false});
    ASSERT_TRUE(waitUntil([&] { return events.prerolled; }, 20s)) << "never prerolled";
    backend.setPlaying(true);
    ASSERT_TRUE(waitUntil([&] { return backend.position().value_or(0) > 1.0; }, 10s)) << "never played";

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("reload " + std::to_string(round));
        const std::set<std::string> before = playbackStreams(*daemon);
        ASSERT_FALSE(before.empty()) << "the player's stream is not on the server";
        auto watched = std::async(std::launch::async, [&] { return daemon->run("timeout -s INT 3 pactl subscribe"); });
        spinFor(300ms); // the watcher is listening
        const double at = backend.position().value_or(0);
        events.prerolled = false;
        events.seekDone = false;
        backend.load({url, {}, 0, true});
        ASSERT_TRUE(waitUntil([&] { return events.prerolled; }, 10s)) << "the reload never prerolled";
        backend.seek(at, plat::SeekTolerance::exact, 1.0);
        ASSERT_TRUE(waitUntil([&] { return events.seekDone; }, 5s));
        backend.setPlaying(true);
        spinFor(150ms); // the stream starts
        const double from = backend.position().value_or(0);
        spinFor(1s);
        const double moved = backend.position().value_or(0) - from;
        const std::string text = watched.get();
        EXPECT_GE(fewestStreams(text, before), 1u) << "the server was left without a stream of ours:\n" << text;
        EXPECT_GT(moved, 0.6) << "the reloaded item stood after it was set playing";
        EXPECT_NEAR(from, at, 0.6);
    }
    EXPECT_TRUE(events.errors.empty()) << events.errors.front();
    backend.setEvents(nullptr);
}
