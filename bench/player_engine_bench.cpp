// The engine side of the player comparisons (start-remote, seek-latency, audio-switch): the
// engine facade on its native path (open and probe, remux to loopback HLS, GStreamer's player
// with a null audio output that keeps real time) with the pictures on a recording video sink,
// headless. Every time is taken in this process on one clock.
//
//   bench_player_engine start URL
//       "load_to_frame=S process=S", then where the time went ("phase NAME S" lines, seconds
//       since the load() call).
//   bench_player_engine seek URL T1 T2 ...
//       plays from the start, then per target calls seek(T) and waits for the first frame
//       within one frame of T: "seek target=T latency=S pos=P" per seek ("seek target=T
//       missed" when none comes within 20 s), with "seekphase" lines for where it went.
//   bench_player_engine sessions URL COUNT
//       loads and stops the address COUNT times: "session N rss_kib=R threads=T fds=F" after
//       each stop.
//   bench_player_engine audio URL COUNT
//       plays 3 s, then COUNT times switches to the other audio track and waits until the audio
//       output plays samples of the new track (the two tracks differ in pitch):
//       "switch latency=S" per switch, 2 s apart.
//
// With BENCH_ENGINE_LOG set, every engine log line goes to stderr with its time, after a first
// line "clock0=S", the steady clock's seconds at the start: loopback_file_serve's SERVE_LOG lines
// line up with them.
//
// Exit status 1 when the load fails or an answer does not come within its limit.
// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"
#include "engine/Native/SystemPlayerHost.h"
#include "platform/Media/RecordingVideoSink.h"
#include "platform/Media/SystemPlayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>
#include <QVideoSink>

#include <malloc.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

QElapsedTimer g_clock;

double now() { return g_clock.nsecsElapsed() / 1e9; }

// Every engine log line with the moment it was written: the milestones of a start are read
// from them afterwards.
struct TimedLog : brisen::EngineLog::Sink {
    struct Line {
        double at;
        std::string text;
    };
    std::mutex mutex;
    std::vector<Line> lines;
    bool echo = std::getenv("BENCH_ENGINE_LOG") != nullptr;

    void write(brisen::EngineLog::Category, brisen::EngineLog::Level, const std::string& message) override
    {
        const double at = now();
        if (echo) std::fprintf(stderr, "%.3f %s\n", at, message.c_str());
        std::lock_guard lock(mutex);
        lines.push_back({at, message});
    }
    // The first line at or after `from` holding every one of `words`.
    std::optional<double> first(const std::vector<const char*>& words, double from = 0)
    {
        std::lock_guard lock(mutex);
        for (const auto& line : lines) {
            if (line.at < from) continue;
            bool all = true;
            for (const char* w : words) all = all && line.text.find(w) != std::string::npos;
            if (all) return line.at;
        }
        return std::nullopt;
    }
};

// The pitch of what the null audio output is playing, measured on each buffer as it is
// rendered (the sink keeps the clock, so rendering is the moment it would be heard).
std::atomic<double> g_heardPitch{0};
std::atomic<double> g_heardAt{0};

double pitchOf(GstBuffer* buffer, GstCaps* caps)
{
    GstAudioInfo info;
    if (!caps || !gst_audio_info_from_caps(&info, caps)) return 0;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return 0;
    const int channels = GST_AUDIO_INFO_CHANNELS(&info);
    const bool planar = GST_AUDIO_INFO_LAYOUT(&info) == GST_AUDIO_LAYOUT_NON_INTERLEAVED;
    const int width = GST_AUDIO_INFO_BPS(&info);
    const gsize frames = map.size / (width * channels);
    auto sample = [&](gsize i) -> double {
        const gsize index = planar ? i : i * channels;
        const guint8* p = map.data + index * width;
        switch (GST_AUDIO_INFO_FORMAT(&info)) {
        case GST_AUDIO_FORMAT_F32LE: { float f; std::memcpy(&f, p, 4); return f; }
        case GST_AUDIO_FORMAT_S16LE: { gint16 s; std::memcpy(&s, p, 2); return s; }
        case GST_AUDIO_FORMAT_S32LE: { gint32 s; std::memcpy(&s, p, 4); return s; }
        case GST_AUDIO_FORMAT_F64LE: { double d; std::memcpy(&d, p, 8); return d; }
        default: return 0;
        }
    };
    int crossings = 0;
    for (gsize i = 1; i < frames; ++i) crossings += (sample(i - 1) < 0) != (sample(i) < 0);
    gst_buffer_unmap(buffer, &map);
    if (frames < 256) return 0;
    return crossings / 2.0 * GST_AUDIO_INFO_RATE(&info) / double(frames);
}

void onHandoff(GstElement*, GstBuffer* buffer, GstPad* pad, gpointer)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    const double pitch = pitchOf(buffer, caps);
    if (caps) gst_caps_unref(caps);
    if (pitch <= 0) return;
    g_heardPitch = pitch;
    g_heardAt = now();
}

// Every bin's element-added: the player's null audio output is found as playbin3 builds it.
gboolean onElementAdded(GSignalInvocationHint*, guint count, const GValue* values, gpointer)
{
    if (count < 2) return TRUE;
    auto* element = GST_ELEMENT(g_value_get_object(&values[1]));
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && std::strcmp(GST_OBJECT_NAME(factory), "fakeaudiosink") == 0) {
        g_object_set(element, "signal-handoffs", TRUE, nullptr);
        g_signal_connect(element, "handoff", G_CALLBACK(onHandoff), nullptr);
    }
    return TRUE;
}

QCoro::Task<> runLoad(brisen::BrisenEngine& engine, std::string url, bool& failed)
{
    try {
        co_await engine.load(url);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "load failed: %s\n", e.what());
        failed = true;
    }
}

// Runs the event loop until `done` holds or `limit` seconds pass; whether it held.
bool waitFor(const std::function<bool()>& done, double limit)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    const double end = now() + limit;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || now() > end) loop.quit();
    });
    poll.start();
    if (!done()) loop.exec();
    return done();
}

// The steps of a start (or of a seek or switch, which start the session again) as the engine
// logs them, then the first frame: "PREFIX NAME SECONDS" from `from`.
void printPhases(TimedLog& log, double from, double frameAt, const char* prefix, const char* last = "first frame")
{
    struct Phase {
        const char* name;
        std::vector<const char*> words;
    };
    const Phase phases[] = {
        {"opened and probed", {"[BrisenEngine] load url="}},
        {"plan", {"segment plan"}},
        {"loopback server up", {"serving on http"}},
        {"item handed to GStreamer", {"[SystemPlayerHost]", "load url="}},
        {"playlist fetched", {"GET /media.m3u8"}},
        {"first segment cut", {".m4s captured"}},
        {"first segment served", {": served"}},
        {"GStreamer preroll", {"item.status=readyToPlay"}},
        {"ready for display", {"firstFrameShown=true"}},
    };
    for (const auto& phase : phases) {
        if (const auto at = log.first(phase.words, from); at && *at <= frameAt)
            std::printf("%s %-28s %.3f\n", prefix, phase.name, *at - from);
    }
    std::printf("%s %-28s %.3f\n", prefix, last, frameAt - from);
}

void settle(double seconds)
{
    waitFor([] { return false; }, seconds);
}

} // namespace

int main(int argc, char** argv)
{
    g_clock.start();
    if (std::getenv("BENCH_ENGINE_LOG"))
        std::fprintf(stderr, "clock0=%.6f\n",
                     std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s start|seek|audio URL [args]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string url = argv[2];
    auto log = std::make_shared<TimedLog>();
    brisen::EngineLog::setSink(log);

    gst_init(nullptr, nullptr);
    g_signal_add_emission_hook(g_signal_lookup("element-added", GST_TYPE_BIN), 0, onElementAdded, nullptr, nullptr);

    plat::RecordingVideoSink recorder;
    brisen::BrisenEngine::Environment env;
    env.makeNativeHost = [&recorder] {
        auto system = std::make_unique<plat::SystemPlayer>(
            plat::SystemPlayer::Options{plat::SystemPlayer::AudioOutput::null});
        auto host = std::make_unique<brisen::SystemPlayerHost>(std::move(system));
        host->playerLayer().attach(recorder.videoSink());
        return host;
    };
    brisen::BrisenEngine engine(std::move(env));

    double frameAt = 0;
    double frameStart = -1; // seconds, the newest frame's own time
    double firstStart = 0;  // and the first frame's
    std::uint64_t frames = 0;
    // While a seek waits: the frame time it waits for (on the frames' own axis) and when a
    // frame within one frame of it was shown.
    std::optional<double> wanted;
    double wantedAt = 0, wantedFrame = 0;
    const double frameSpan = 1.0 / 24 + 1e-3;
    QObject::connect(recorder.videoSink(), &QVideoSink::videoFrameChanged, &app, [&] {
        if (recorder.lastWasEmpty()) return;
        ++frames;
        frameStart = recorder.lastStartTime() / 1e6;
        if (frameAt == 0) {
            frameAt = now();
            firstStart = frameStart;
        }
        if (wanted && wantedAt == 0 && std::abs(frameStart - *wanted) <= frameSpan) {
            wantedAt = now();
            wantedFrame = frameStart;
        }
    });

    bool failed = false;
    const double loadAt = now();
    runLoad(engine, url, failed);
    const bool shown = waitFor(
        [&] { return failed || frames > 0; },
        60);
    if (failed || !shown) {
        std::fprintf(stderr, "no first frame\n");
        engine.stop();
        return 1;
    }
    std::printf("load_to_frame=%.3f process=%.3f\n", frameAt - loadAt, frameAt);
    std::fflush(stdout);
    int status = 0;

    if (mode == "sessions") {
        // Loads the same address again and again, stopping each session: what each leaves behind.
        const int count = argc > 3 ? std::atoi(argv[3]) : 5;
        auto report = [](int n) {
            if (std::getenv("BENCH_TRIM")) malloc_trim(0);
            QFile file(QStringLiteral("/proc/self/status"));
            long rss = 0, threads = 0;
            if (file.open(QIODevice::ReadOnly))
                for (const QByteArray& line : file.readAll().split('\n')) {
                    if (line.startsWith("VmRSS:")) rss = line.mid(6).trimmed().split(' ').first().toLong();
                    if (line.startsWith("Threads:")) threads = line.mid(8).trimmed().toLong();
                }
            const auto fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size();
            std::printf("session %d rss_kib=%ld threads=%ld fds=%lld\n", n, rss, threads, static_cast<long long>(fds));
            std::fflush(stdout);
        };
        engine.stop();
        settle(3.0);
        report(1);
        for (int n = 2; n <= count; ++n) {
            frames = 0;
            runLoad(engine, url, failed);
            waitFor([&] { return failed || frames > 0; }, 60);
            settle(1.0);
            engine.stop();
            settle(3.0);
            report(n);
        }
    } else if (mode == "start") {
        printPhases(*log, loadAt, frameAt, "phase");
    } else if (mode == "seek") {
        engine.play();
        settle(1.0);
        // The frames' own times count from the first frame's, which shows the source's start.
        const double origin = firstStart;
        for (int i = 3; i < argc; ++i) {
            const double target = std::atof(argv[i]);
            wanted = origin + target;
            wantedAt = 0;
            const double sent = now();
            engine.seek(target);
            if (!waitFor([&] { return wantedAt > 0; }, 20)) {
                std::printf("seek target=%.3f missed last=%.3f\n", target, frameStart - origin);
                std::fflush(stdout);
                wanted.reset();
                continue;
            }
            std::printf("seek target=%.3f latency=%.3f pos=%.3f\n", target, wantedAt - sent, wantedFrame - origin);
            printPhases(*log, sent, wantedAt, "seekphase");
            std::fflush(stdout);
            wanted.reset();
            settle(0.5);
        }
    } else if (mode == "audio") {
        const int count = argc > 3 ? std::atoi(argv[3]) : 5;
        engine.play();
        settle(3.0);
        const auto tracks = engine.audioTracks().value();
        if (tracks.size() < 2) {
            std::fprintf(stderr, "the source has %zu audio track(s)\n", tracks.size());
            engine.stop();
            return 1;
        }
        for (int i = 0; i < count && status == 0; ++i) {
            const int active = engine.activeAudioTrackIndex().value().value_or(tracks[0].id);
            const int next = active == tracks[0].id ? tracks[1].id : tracks[0].id;
            const double before = g_heardPitch;
            const double sent = now();
            engine.selectAudioTrack(next);
            const bool heard = waitFor(
                [&] { return g_heardAt > sent && std::abs(g_heardPitch - before) > 0.25 * before; }, 30);
            if (!heard) {
                std::fprintf(stderr, "switch to track %d: the new pitch was never heard (%.0f Hz)\n", next,
                             g_heardPitch.load());
                status = 1;
                break;
            }
            std::printf("switch latency=%.3f pitch=%.0f->%.0f\n", g_heardAt - sent, before, g_heardPitch.load());
            printPhases(*log, sent, g_heardAt, "switchphase", "new track heard");
            std::fflush(stdout);
            settle(2.0);
        }
    }
    engine.stop();
    return status;
}
