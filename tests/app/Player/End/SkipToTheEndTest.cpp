// Skipping to the end: what a user does who presses the Right arrow (a step of 10 s) again and
// again until the item is over, on the roads that play through GStreamer: the own engine's remux
// road (an H.264 MKV remuxed to HLS and played by GStreamer's HLS client) and the system player
// itself (an MP4 and a FLAC link). The presses come 0.3 s apart from 55 s before the end and go
// on two steps past it. Every run must end the item: the end reported once, the position at
// the end and staying there, nothing reported as failed, no GLib critical from GStreamer, and on
// a sound server no stream left playing (every stream of ours corked). A run whose process dies
// (the HLS client's refused seek has crashed it) fails the whole test program.
#include "app/Player/BrisenPlayerEngine.h"
#include "app/Player/SystemPlayerEngine.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/TestHttpServer.h"

#include <glib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <regex>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

constexpr double kStep = 10.0;
constexpr auto kPressGap = 300ms;
constexpr double kFromEnd = 55.0; // s before the end the presses start from
constexpr int kPressesPastTheEnd = 2;

// GLib's criticals and warnings from any domain (GStreamer's own included) while it lives.
class GLibLogCapture {
public:
    GLibLogCapture() { m_previous = g_log_set_default_handler(&GLibLogCapture::handle, this); }
    ~GLibLogCapture() { g_log_set_default_handler(m_previous, nullptr); }
    int count() const { return m_count; }
    std::string first() const
    {
        std::lock_guard lock(m_mutex);
        return m_first;
    }

private:
    static void handle(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self)
    {
        auto* capture = static_cast<GLibLogCapture*>(self);
        if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_ERROR)) {
            if (capture->m_count++ == 0) {
                std::lock_guard lock(capture->m_mutex);
                capture->m_first = std::string(domain ? domain : "") + ": " + (message ? message : "");
            }
        }
        g_log_default_handler(domain, level, message, nullptr);
    }

    GLogFunc m_previous = nullptr;
    std::atomic<int> m_count{0};
    mutable std::mutex m_mutex;
    std::string m_first;
};

// The sound server's streams that are not corked (they play, or wait to play, where the item has
// ended), one phrase each; nothing when every stream is corked.
std::string uncorkedStreams(const PulseAudioDaemon& daemon)
{
    const std::string text = daemon.run("pactl list sink-inputs 2>/dev/null");
    static const std::regex corked(R"(Corked: (yes|no))");
    std::string out;
    int index = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), corked), end; it != end; ++it, ++index)
        if ((*it)[1].str() == "no") out += "stream " + std::to_string(index) + " uncorked; ";
    return out;
}

struct Road {
    std::string name;
    std::string fixture;
    std::string contentType;
    bool ownEngine;
    int runs;
};

// One road's adapter as the player model holds it, and what it reported since its last load.
struct Player {
    std::shared_ptr<PlaybackEngine> engine;
    double position = 0;
    double duration = 0;
    PlaybackStatus status = PlaybackStatus::loading;
    int ended = 0;
    QStringList errors;

    explicit Player(bool ownEngine)
    {
        if (ownEngine)
            engine = BrisenPlayerEngine::create();
        else
            engine = std::make_shared<SystemPlayerEngine>();
        engine->onSnapshot = [this](const PlaybackSnapshot& s) { status = s.status; };
        engine->onProgress = [this](double p, double d) {
            position = p;
            duration = d;
        };
        engine->onError = [this](const QString& e) { errors << e; };
        engine->onEnded = [this] { ++ended; };
    }

    bool startPlaying(const std::string& url)
    {
        position = duration = 0;
        ended = 0;
        errors.clear();
        status = PlaybackStatus::loading;
        PlaybackEngine::LoadRequest request;
        request.url = QUrl(QString::fromStdString(url));
        engine->load(request);
        return waitUntil([&] { return status == PlaybackStatus::playing && duration > 60; }, 30s);
    }
};

// One run: from 55 s before the end, presses of +10 s until two steps past it; what was
// wrong with how it ended (nothing when it ended well).
std::string skipToTheEnd(Player& p, const PulseAudioDaemon* daemon)
{
    const double start = p.duration - kFromEnd;
    p.engine->seekTo(start);
    if (!waitUntil([&] { return std::abs(p.position - start) < 1.5 && p.status == PlaybackStatus::playing; }, 10s))
        return "never played from " + std::to_string(start) + " s";
    const int presses = int(kFromEnd / kStep) + 1 + kPressesPastTheEnd;
    for (int i = 0; i < presses; ++i) {
        p.engine->seekBy(kStep);
        spinFor(kPressGap);
    }
    std::string wrong;
    if (!waitUntil([&] { return p.ended > 0; }, 10s)) wrong += "never ended; ";
    // It stays at the end: nothing plays on, starts over, moves back or stalls.
    spinFor(1500ms);
    char text[200];
    if (std::abs(p.position - p.duration) > 0.5) {
        std::snprintf(text, sizeof text, "stands at %.2f s of %.2f s; ", p.position, p.duration);
        wrong += text;
    }
    if (p.ended > 1) wrong += "the end reported " + std::to_string(p.ended) + " times; ";
    if (p.status == PlaybackStatus::playing || p.status == PlaybackStatus::buffering)
        wrong += "plays on after the end (status " + toRaw(p.status).toStdString() + "); ";
    if (!p.errors.empty()) wrong += "errors: " + p.errors.join("; ").toStdString() + "; ";
    if (daemon) wrong += uncorkedStreams(*daemon);
    return wrong;
}

void runRoad(const Road& road)
{
    TestHttpServer server;
    server.serve("/" + road.fixture, HttpAnswer::fromFile(mediaFixture(road.fixture), road.contentType));
    const std::string url = server.url("/" + road.fixture);
    ExpectedWarnings noSoundServer({QStringLiteral("PulseAudioService")}); // the engine's own audio, without a device
    GLibLogCapture glibLog;
    const PulseAudioDaemon* daemon = PulseAudioDaemon::current();
    Player p(road.ownEngine);
    int ended = 0;
    for (int run = 1; run <= road.runs; ++run) {
        ASSERT_TRUE(p.startPlaying(url)) << road.name << " run " << run
                                         << " never played; errors: " << p.errors.join("; ").toStdString();
        const std::string wrong = skipToTheEnd(p, daemon);
        std::printf("end %s run %d: %s\n", road.name.c_str(), run, wrong.empty() ? "ended" : wrong.c_str());
        std::fflush(stdout);
        if (wrong.empty())
            ++ended;
        else
            ADD_FAILURE() << road.name << " run " << run << ": " << wrong;
    }
    p.engine->teardown();
    std::printf("end %s: ended %d of %d\n", road.name.c_str(), ended, road.runs);
    EXPECT_EQ(glibLog.count(), 0) << "GLib logged " << glibLog.count()
                                  << " criticals or warnings, the first: " << glibLog.first();
}

} // namespace

TEST(SkipToTheEnd, RemuxRoadEndsAnMkvEveryTime)
{
    runRoad({"remux", "end-h264-aac-200s.mkv", "video/x-matroska", true, 20});
}

TEST(SkipToTheEnd, SystemPlayerEndsAnMp4)
{
    runRoad({"system-player-mp4", "storm-h264-aac.mp4", "video/mp4", false, 5});
}

TEST(SkipToTheEnd, SystemPlayerEndsAFlac)
{
    runRoad({"system-player-flac", "storm-flac.flac", "audio/flac", false, 5});
}
