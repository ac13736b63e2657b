/*
 * Builds a BrisenEngine for facade tests over the rig's own scheduler, a temporary segment folder
 * and one of three native player hosts, and records the engine's published values as "name=value"
 * text in events. Teardown drops the recorders and the engine, then drains posted events and waits
 * for the session folder and the session, HLS and extractor threads to go. Disc images are built
 * once per cache key with ffmpeg and genisoimage. Other helpers fetch a session's served HLS media
 * over HTTP, estimate an audio tone by zero crossings, and read /proc to count threads,
 * descriptors and folder entries.
 */
#include "tests/engine/Facade/FacadeRig.h"

#include "tests/support/DiscFixtures.h"
#include "tests/support/DiscStructWriter.h"
#include "tests/support/MediaFixtures.h"
#include "engine/Audio/AudioSystemPlayerHost.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "platform/Net/CurlTransfer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryFile>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace vezl::test {

namespace fs = std::filesystem;
namespace W = DiscStructWriter;

namespace {

// Each published value appends name=text(value) to events; the subscription lives in subs, and the
// sink holds events by reference, so the subscriptions must be dropped before events goes.
template <typename T>
void watch(std::vector<plat::Subscription>& subs, std::vector<std::string>& events, const plat::Published<T>& value,
           std::string name, std::function<std::string(const T&)> text)
{
    subs.push_back(value.sink([&events, name, text](const T& v) { events.push_back(name + "=" + text(v)); }));
}

std::string backendText(brisen::PlaybackBackend b) { return brisen::toRaw(b); }

} // namespace

std::string toString(const brisen::PlaybackState& s) { return s.toString(); }

// Yields an empty string for a null pointer. Otherwise it rethrows to reach what(), and anything
// not derived from std::exception reads "unknown error".
std::string describeError(const std::exception_ptr& error)
{
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The scheduler and segment folder belong to the rig, so they outlive the engine built over them;
// configure runs last and may override any field set here.
FacadeRig::FacadeRig(Player player, brisen::BrisenEngine::Timings timings,
                     const std::function<void(brisen::BrisenEngine::Environment&)>& configure)
{
    brisen::BrisenEngine::Environment env;
    env.scheduler = &scheduler;
    env.timings = timings;
    env.segmentRoot = fs::path(segmentRoot.path().toStdString());
    if (player == Player::gstreamer) {
        // A real player with null audio output, its layer feeding the rig's frame sink so
        // playsFrames can count frames.
        env.makeNativeHost = [this] {
            auto p = std::make_unique<plat::SystemPlayer>(
                plat::SystemPlayer::Options{plat::SystemPlayer::AudioOutput::null});
            auto host = std::make_unique<brisen::SystemPlayerHost>(std::move(p));
            host->playerLayer().attach(frames.videoSink());
            return host;
        };
    } else if (player == Player::gstreamerCountingSeeks) {
        // Video and audio hosts both use the seek-counting backend over the same seekCount, so
        // seeks through either path add to one total.
        env.makeNativeHost = [this] {
            auto p = std::make_unique<plat::SystemPlayer>(std::make_unique<SeekCountingBackend>(seekCount));
            auto host = std::make_unique<brisen::SystemPlayerHost>(std::move(p));
            host->playerLayer().attach(frames.videoSink());
            return host;
        };
        env.makeAudioSystemPlayerHost = [this] {
            return std::make_shared<brisen::AudioSystemPlayerHost>(
                std::make_unique<plat::SystemPlayer>(std::make_unique<SeekCountingBackend>(seekCount)));
        };
    } else {
        // autoPreroll and frozenPositionMs are read when the engine asks for a host, not when the
        // rig is built, so a test may set them between construction and load; backend is
        // overwritten on each new host and so points at the newest fake.
        env.makeNativeHost = [this] {
            auto fake = std::make_unique<plat::FakePlayerBackend>();
            fake->autoPreroll = autoPreroll;
            // Seeks finish without a test having to report them.
            fake->autoCompleteSeeks = true;
            backend = fake.get();
            plat::SystemPlayer::Options options;
            options.frozenPositionMs = frozenPositionMs;
            return std::make_unique<brisen::SystemPlayerHost>(
                std::make_unique<plat::SystemPlayer>(std::move(fake), options), brisen::NativeHostTimings{}, scheduler);
        };
    }
    if (configure) configure(env);
    engine = std::make_unique<brisen::BrisenEngine>(std::move(env));
}

FacadeRig::~FacadeRig()
{
    // The recorders go before the engine, so the engine's teardown appends nothing to events.
    m_subs.clear();
    engine.reset();
    // The tasks the engine cancelled or handed work as it went (the live window poll, the frame
    // extractors' shutdowns) end when the main thread resumes them, which the program's event
    // loop does on its next turns: a test that ended here would leave them suspended for good.
    // They end now, before the scheduler they slept on goes.
    for (int pass = 0; pass < 8; ++pass) QCoreApplication::sendPostedEvents();
    // The session's folder goes on its own teardown thread, after the stop returned.
    const fs::path root = segmentRoot.path().toStdString();
    // The wait's result is ignored: after 10 s teardown goes on with whatever is left.
    waitUntil([&] { return entriesBelow(root) == 0; }, std::chrono::seconds(10));
    // Its teardown thread may still log on its way out: let it finish before the test does. An
    // extractor's thread ends once its shutdown has resumed on this thread and let it go.
    waitUntil(
        [] {
            const auto names = threadNames();
            return std::none_of(names.begin(), names.end(), [](const std::string& n) {
                // Prefix matches on the session and HLS threads, and an exact match on the
                // extractor's thread name.
                return n.rfind("sess.", 0) == 0 || n.rfind("hls.", 0) == 0 || n == "frameextractor";
            });
        },
        std::chrono::seconds(10));
}

std::shared_ptr<Outcome<std::optional<brisen::SourceProbe>>>
FacadeRig::load(const std::string& url, brisen::LoadOptions options, std::optional<double> start)
{
    // The load runs on the engine's scheduler; the returned Outcome is filled when it ends, for
    // the test to poll.
    return startCapture(engine->load(url, start, std::move(options)));
}

std::shared_ptr<Outcome<std::optional<brisen::SourceProbe>>>
FacadeRig::load(brisen::MediaSource source, brisen::LoadOptions options, std::optional<double> start)
{
    return startCapture(engine->load(std::move(source), start, std::move(options)));
}

bool FacadeRig::playsFrames(std::uint64_t minFrames, std::chrono::milliseconds limit)
{
    // Frames are counted from this call on, so frames shown earlier do not count towards
    // minFrames.
    const std::uint64_t start = frames.frameCount();
    return waitUntil(
        [&] {
            auto* player = engine->currentSystemPlayer().value();
            // The facade phase, the player's own status and the frame count must all agree within
            // limit; a missing player fails the check.
            return engine->playbackPhase().value() == brisen::PlaybackPhase::playing() && player &&
                player->timeControlStatus() == plat::TimeControlStatus::playing &&
                frames.frameCount() >= start + minFrames;
        },
        limit);
}

void FacadeRig::record()
{
    auto& e = *engine;
    // Duration is reduced to positive or 0, track lists to their size, and decoder and player to
    // set or none, so event lists compare without exact values.
    watch<brisen::PlaybackState>(m_subs, events, e.state(), "state", [](const auto& v) { return v.toString(); });
    watch<brisen::PlaybackPhase>(m_subs, events, e.playbackPhase(), "phase",
                                 [](const auto& v) { return v.toString(); });
    watch<bool>(m_subs, events, e.isBuffering(), "buffering", [](bool v) { return v ? "true" : "false"; });
    watch<brisen::PlaybackBackend>(m_subs, events, e.playbackBackend(), "backend", backendText);
    watch<double>(m_subs, events, e.duration(), "duration", [](double v) { return v > 0 ? "positive" : "0"; });
    watch<std::vector<brisen::TrackInfo>>(m_subs, events, e.audioTracks(), "audioTracks",
                                          [](const auto& v) { return std::to_string(v.size()); });
    watch<std::optional<std::string>>(m_subs, events, e.activeVideoDecoder(), "videoDecoder",
                                      [](const auto& v) { return v ? std::string("set") : std::string("none"); });
    watch<plat::SystemPlayer*>(m_subs, events, e.currentSystemPlayer(), "player",
                               [](plat::SystemPlayer* v) { return v ? std::string("set") : std::string("none"); });
}

fs::path h264BluRayImage()
{
    // The builder runs only when the cache key has no image yet; bumping the key's suffix rebuilds
    // it.
    const fs::path dir = DiscFixtures::cached("facade-bd-h264-v1", "bluray", [](const fs::path& work) {
        const fs::path root = work / "tree";
        const fs::path b = root / "BDMV";
        for (const char* sub : {"STREAM", "PLAYLIST", "CLIPINF"}) fs::create_directories(b / sub);
        fs::create_directories(root / "CERTIFICATE");
        // A 4 s 320x240 picture at 25 fps with a 440 Hz tone and a keyframe every 25 frames (one a
        // second), muxed as m2ts.
        DiscFixtures::run("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i "
                          "sine=frequency=440:duration=4 -c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac -f mpegts "
                          "-mpegts_m2ts_mode 1 -y '" +
                          (b / "STREAM" / "00001.m2ts").string() + "'");
        DiscFixtures::writeFile(b / "CLIPINF" / "00001.clpi", W::clpi());
        // Play item times are in 45 kHz ticks: 4 * 45000 is the whole 4 s clip.
        DiscFixtures::writeFile(b / "PLAYLIST" / "00001.mpls", W::mpls({{"00001", 0, 4 * 45000}}));
        // The index and movie object files carry only an eight-byte header.
        DiscFixtures::writeFile(b / "index.bdmv", {'I', 'N', 'D', 'X', '0', '2', '0', '0'});
        DiscFixtures::writeFile(b / "MovieObject.bdmv", {'M', 'O', 'B', 'J', '0', '2', '0', '0'});
        // The tree becomes a UDF image that the engine opens as a disc.
        DiscFixtures::run("genisoimage -quiet -udf -V VEZLBD -o '" + (work / "bd.iso").string() + "' '" +
                          root.string() + "'");
    });
    return dir / "bd.iso";
}

fs::path twoTitleBluRayImage()
{
    const fs::path dir = DiscFixtures::cached("facade-bd-two-titles-v1", "bluray", [](const fs::path& work) {
        const fs::path root = work / "tree";
        const fs::path b = root / "BDMV";
        for (const char* sub : {"STREAM", "PLAYLIST", "CLIPINF"}) fs::create_directories(b / sub);
        fs::create_directories(root / "CERTIFICATE");
        // Writes one clip's stream and its clip info; size, length and tone tell the titles apart.
        auto clip = [&](const std::string& name, const std::string& size, int seconds, int tone) {
            const std::string d = std::to_string(seconds);
            DiscFixtures::run("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" + size + ":rate=25:duration=" + d +
                              " -f lavfi -i sine=frequency=" + std::to_string(tone) + ":duration=" + d +
                              " -c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac -f mpegts -mpegts_m2ts_mode 1 -y '" +
                              (b / "STREAM" / (name + ".m2ts")).string() + "'");
            DiscFixtures::writeFile(b / "CLIPINF" / (name + ".clpi"), W::clpi());
        };
        clip("00001", "320x240", 4, 440);
        clip("00002", "160x120", 3, 880);
        DiscFixtures::writeFile(b / "PLAYLIST" / "00001.mpls",
                                W::mpls({{"00001", 0, 4 * 45000}}, {{1, 0, 0}, {1, 0, 2 * 45000}}));
        DiscFixtures::writeFile(b / "PLAYLIST" / "00002.mpls", W::mpls({{"00002", 0, 3 * 45000}}, {{1, 0, 0}}));
        DiscFixtures::writeFile(b / "index.bdmv", {'I', 'N', 'D', 'X', '0', '2', '0', '0'});
        DiscFixtures::writeFile(b / "MovieObject.bdmv", {'M', 'O', 'B', 'J', '0', '2', '0', '0'});
        DiscFixtures::run("genisoimage -quiet -udf -V VEZLBD2 -o '" + (work / "bd.iso").string() + "' '" +
                          root.string() + "'");
    });
    return dir / "bd.iso";
}

fs::path bluRayImageStartingNearTenMinutes()
{
    const fs::path dir = DiscFixtures::cached("facade-bd-600s-v1", "bluray", [](const fs::path& work) {
        const fs::path root = work / "tree";
        const fs::path b = root / "BDMV";
        for (const char* sub : {"STREAM", "PLAYLIST", "CLIPINF"}) fs::create_directories(b / sub);
        fs::create_directories(root / "CERTIFICATE");
        fs::copy_file(mediaFixture("h264-aac-600s.m2ts"), b / "STREAM" / "00001.m2ts");
        // The play item runs from the clip's first timestamp (601.4 s: the muxer's 1.4 s delay),
        // with chapters at its start and 10 s in, on the clip's own clock.
        constexpr uint32_t in = 6014 * 4500, seconds = 45000;
        DiscFixtures::writeFile(b / "CLIPINF" / "00001.clpi", W::clpi());
        DiscFixtures::writeFile(b / "PLAYLIST" / "00001.mpls",
                                W::mpls({{"00001", in, in + 30 * seconds}}, {{1, 0, in}, {1, 0, in + 10 * seconds}}));
        DiscFixtures::writeFile(b / "index.bdmv", {'I', 'N', 'D', 'X', '0', '2', '0', '0'});
        DiscFixtures::writeFile(b / "MovieObject.bdmv", {'M', 'O', 'B', 'J', '0', '2', '0', '0'});
        DiscFixtures::run("genisoimage -quiet -udf -V VEZLBD600 -o '" + (work / "bd.iso").string() + "' '" +
                          root.string() + "'");
    });
    return dir / "bd.iso";
}

// Returns the body of a 2xx reply, or an empty string on any failure, non-2xx status or timeout.
std::string httpGet(const std::string& url)
{
    // The transfer blocks a thread of its own while this one keeps turning its event loop, which
    // the engine answers on. Qt's network access manager would run it on threads of Qt's, whose
    // hand-offs ThreadSanitizer cannot follow.
    struct Fetch {
        std::atomic<bool> done{false};
        std::string body;
    };
    // The state is shared, so the worker's writes land in an object that lives until both threads
    // let it go.
    auto fetch = std::make_shared<Fetch>();
    std::thread worker([url, fetch] {
        plat::CurlTransfer::Options options;
        // The 20 s transfer limit stays under the 25 s wait, so the join after a timed-out wait
        // does not block for long.
        options.totalTimeout = std::chrono::seconds(20);
        plat::CurlTransfer transfer(options);
        plat::CurlTransfer::Request request;
        request.url = url;
        std::vector<std::uint8_t> body;
        // Bodies over 256 MiB (256 << 20 bytes) are refused.
        const auto result = transfer.fetch(request, body, 256u << 20);
        if (result.ok() && result.head && result.head->status / 100 == 2) fetch->body.assign(body.begin(), body.end());
        fetch->done = true;
    });
    waitUntil([&] { return fetch->done.load(); }, std::chrono::seconds(25));
    worker.join();
    return std::move(fetch->body);
}

// Reconstructs the bytes a player would read: the init segment named by EXT-X-MAP, then each
// segment URI in playlist order, every one resolved against the playlist URL. Empty when no native
// session or playlist URL exists.
std::string servedMedia(brisen::BrisenEngine& engine)
{
    auto* session = engine.nativeSessionForTesting();
    const auto playlistURL = session ? session->mediaPlaylistURL() : std::nullopt;
    if (!playlistURL) return {};
    const QUrl base(QString::fromStdString(*playlistURL));
    auto resolve = [&](const QString& uri) { return base.resolved(QUrl(uri)).toString().toStdString(); };
    std::string out;
    for (const auto& raw : QString::fromStdString(httpGet(*playlistURL)).split('\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith("#EXT-X-MAP:")) {
            // Adding 5 skips the text URI=" to reach the first character of the address.
            const auto start = line.indexOf("URI=\"") + 5;
            out += httpGet(resolve(line.mid(start, line.indexOf('"', start) - start)));
        } else if (!line.isEmpty() && !line.startsWith('#')) {
            out += httpGet(resolve(line));
        }
    }
    return out;
}

// Decodes the best audio stream of the given bytes and returns its frequency from zero crossings,
// or 0 on any failure.
double dominantToneHz(const std::string& media)
{
    QTemporaryFile file;
    if (!file.open()) return 0;
    file.write(media.data(), static_cast<qint64>(media.size()));
    file.flush();
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.fileName().toUtf8().constData(), nullptr, nullptr) < 0) return 0;
    // The deleter closes the input on every return below; raw stays in use as a plain alias.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input(
        raw, [](AVFormatContext* c) { avformat_close_input(&c); });
    if (avformat_find_stream_info(raw, nullptr) < 0) return 0;
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return 0;
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(avcodec_alloc_context3(codec),
                                                                   [](AVCodecContext* c) { avcodec_free_context(&c); });
    avcodec_parameters_to_context(ctx.get(), raw->streams[stream]->codecpar);
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return 0;
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    std::vector<double> samples;
    auto drain = [&] {
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            const int channels = frame->ch_layout.nb_channels;
            for (int i = 0; i < frame->nb_samples; ++i) {
                double sum = 0;
                // Channels are summed per sample; a format other than these four adds 0.
                for (int c = 0; c < channels; ++c) {
                    if (frame->format == AV_SAMPLE_FMT_FLTP)
                        sum += reinterpret_cast<const float*>(frame->extended_data[c])[i];
                    else if (frame->format == AV_SAMPLE_FMT_S16P)
                        sum += reinterpret_cast<const int16_t*>(frame->extended_data[c])[i];
                    else if (frame->format == AV_SAMPLE_FMT_FLT)
                        sum += reinterpret_cast<const float*>(frame->data[0])[i * channels + c];
                    else if (frame->format == AV_SAMPLE_FMT_S16)
                        sum += reinterpret_cast<const int16_t*>(frame->data[0])[i * channels + c];
                }
                samples.push_back(sum);
            }
        }
    };
    while (av_read_frame(raw, packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(ctx.get(), packet.get()) == 0) drain();
        av_packet_unref(packet.get());
    }
    // A null packet flushes the decoder, so its buffered frames are drained too.
    avcodec_send_packet(ctx.get(), nullptr);
    drain();
    const int rate = ctx->sample_rate;
    // Under a quarter second of samples (12,000 at 48 kHz) the estimate is not trusted and 0 is
    // returned.
    if (rate <= 0 || samples.size() < static_cast<size_t>(rate) / 4) return 0;
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    // A sine crosses zero twice a cycle: a 440 Hz tone over 4 s gives about 3520 crossings, and
    // 3520 / 2 / 4 = 440.
    return crossings / 2.0 / (static_cast<double>(samples.size()) / rate);
}

int threadCount()
{
    // Each entry of /proc/self/task is one thread of this process, so this works on Linux only.
    return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

int openDescriptorCount()
{
    // System keeps descriptors whose links lead to non-files such as sockets in the count.
    return static_cast<int>(
        QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// Sorted, so two snapshots compare directly; an unreadable task folder gives an empty list without
// failing.
std::vector<std::string> threadNames()
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Sorted link targets of every open descriptor; a link that cannot be read shows as "?".
std::vector<std::string> openDescriptorTargets()
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        const auto target = fs::read_symlink(entry.path(), ec);
        std::string text = ec ? std::string("?") : target.string();
        // A TCP socket is named by its ends and state, from the kernel's table.
        if (text.rfind("socket:[", 0) == 0) {
            // Strips the "socket:[" prefix and the closing bracket, leaving the inode number.
            const std::string inode = text.substr(8, text.size() - 9);
            for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6", "/proc/self/net/unix"}) {
                std::ifstream in(table);
                std::string line;
                while (std::getline(in, line))
                    if (line.find(" " + inode + " ") != std::string::npos) text += " " + line.substr(0, 60);
            }
        }
        out.push_back(text);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Counts every file and folder beneath folder, at any depth; a missing folder counts 0.
int entriesBelow(const fs::path& folder)
{
    int n = 0;
    std::error_code ec;
    // The session removes its folder on its own thread meanwhile: errors end the count quietly.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

} // namespace vezl::test
