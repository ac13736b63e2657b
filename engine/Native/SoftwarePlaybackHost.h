#pragma once
// SoftwarePlaybackHost: plays a video source the engine decodes itself (codecs the system
// player cannot take, and live or forward-only sources the facade routes here). It reads packets
// from an opened Demuxer, decodes video with a VideoDecodingPipeline (HardwareVideoDecoder for
// HEVC, SoftwareVideoDecoder for everything else), shows the pictures through a
// SampleBufferRenderer on its own frame hub, decodes audio into an AudioOutput, and lets the
// output's one synchroniser present both: the synchroniser's time is source time and every
// picture and audio buffer carries its source time. A live source with a recording window keeps
// its last packets on disk in a PacketRingBuffer, so the user can seek back inside the window.
//
// The facade makes one host per load: set the callbacks, subscribe, load(), play(), then
// transport calls, seek() and finally stop(). A stopped host is not used again.
//
// Timelines: positions (currentTime, seek targets, start positions) are on the demuxer's
// timeline, which starts at zero at the container's start as the duration does, so a transport
// stream whose timestamps start at ten hours shows 0 at its start. Recordings joined end to end
// in one on-demand transport stream (the clock goes back at each join) play on one running
// timeline: load() finds the joins by reading the source once, every packet is moved onto that
// timeline, the duration is its length and a seek goes to the byte position of the keyframe at or
// before the target. A live source reports session time instead: the source time less that of
// the first recorded packet.
//
// Threads: every operation and every write of a published value is on the main thread, which
// never reads the source itself: a seek's reads are made on "engine.sw.demux" (by the demux loop,
// or by a job there before the loop starts). The loops run on "engine.sw.demux" (the demux
// loop, or a live source's reader) and
// "engine.sw.feed" (the recording window's feed loop); they share only the locked state of
// SoftwareHostLoopState with the host, and reach the host's published values through tasks
// posted to the main thread, which do nothing once the host is gone. stop() does not wait for
// the loops; destroying the host does (each loop wait is bounded by the timings), so a
// destroyed host leaves no thread behind.
#include "engine/Audio/PlaybackHostEnvironment.h"
#include "engine/Audio/PlaybackTransport.h"
#include "engine/Decoder/AudioSampleBuffer.h"
#include "engine/Native/SoftwareHostTimings.h"
#include "engine/TransportControllable.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Published.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

struct AVStream;

namespace plat {
class DispatchQueue;
class VideoSurface;
} // namespace plat

namespace brisen {

class AudioDecoder;
class AudioOutput;
class Demuxer;
class PacketRingBuffer;
struct TimestampJoins;
class SampleBufferRenderer;
class VideoDecodingPipeline;
class VideoFrame;
struct SoftwareHostLoopContext;
struct SoftwareHostLoopState;

class SoftwarePlaybackHost final : public TransportControllable {
public:
    class HostError : public std::runtime_error {
    public:
        enum class Kind { noVideoStream };
        explicit HostError(Kind kind);
        Kind kind() const { return kind_; }
        bool operator==(const HostError& other) const { return kind_ == other.kind_; }

    private:
        Kind kind_;
    };

    // Called on a loop's thread with every decoded audio buffer just before it is played.
    using AudioTapSink = std::function<void(const AudioSampleBuffer&)>;

    explicit SoftwarePlaybackHost(PlaybackHostEnvironment environment = PlaybackHostEnvironment::standard(),
                                  SoftwareHostTimings timings = {});
    // Stops, then waits for the loops to end.
    ~SoftwarePlaybackHost() override;
    SoftwarePlaybackHost(const SoftwarePlaybackHost&) = delete;
    SoftwarePlaybackHost& operator=(const SoftwarePlaybackHost&) = delete;

    // --- published values (only the host writes them, on the main thread) ---
    plat::Published<bool> isReady{false};
    plat::Published<double> currentTime{0.0}; // s, see Timelines
    plat::Published<double> duration{0.0};    // s, 0 when the container gives none
    plat::Published<float> rate{0.0f};
    plat::Published<std::optional<std::string>> failureMessage{std::nullopt};
    plat::Published<bool> didReachEnd{false};

    // Set by the facade before load(). Called once, on the decoding thread, when the first
    // picture with HDR10+ metadata is decoded.
    std::function<void()> onFirstHDR10PlusDetected;
    // Set by the facade before load(). Called on the main thread with a live source's edge (in
    // session seconds) at every position update.
    std::function<void(double)> onLiveEdge;
    // Any thread; takes effect with the next packet a loop handles. Null removes it.
    void setAudioTapSink(AudioTapSink sink);

    // Takes the opened demuxer (closed by stop()), picks the streams, opens the decoders and the
    // audio output, arms the recording window of a live source, seeks to the start position.
    // Throws HostError::noVideoStream or the video decoder's VideoDecoderError, and then keeps
    // nothing (the demuxer is closed), so later calls do nothing; an audio stream that cannot be
    // decoded only makes playback silent. A chosen audio index that is not an
    // audio stream of the source is refused (played without audio, with a log line).
    QCoro::Task<void> load(std::shared_ptr<Demuxer> demuxer, std::optional<double> startPosition,
                           std::optional<std::int32_t> audioSourceStreamIndex, bool isLive,
                           std::optional<double> dvrWindowSeconds);

    // The first play() also starts the loops. A rate set while the host is paused (or before
    // the clock has started) is only remembered, and the next play() runs at it. The volume set
    // before load() is kept and given to the audio output load() creates.
    void play() override;
    void pause() override;
    void setRate(float rate) override;
    float volume() const override;
    void setVolume(float volume) override;

    // Moves the position (see Timelines; inside the recording window for a live source that has
    // one). Playing goes on playing from the target, paused stays paused there; after the end,
    // the item is paused at the target. The source is read on the demux thread meanwhile; a
    // newer seek or stop() overtakes it at once (the older seek then returns without landing).
    // Nothing happens before load(), after stop(), or for a target that is not finite.
    QCoro::Task<void> seek(double seconds);
    // Ends the session: loops told to stop, position updates off, recording window removed,
    // decoders, audio output and demuxer closed, the frame hub cleared, isReady false.
    void stop();

    // How far a live source has been recorded, in session seconds (0 for on-demand sources
    // and before the first live packet).
    double bufferedSessionTime() const;

    // The frame hub the pictures go to; the facade puts it in the engine's view.
    plat::VideoSurface& displaySurface() { return *surface_; }
    SampleBufferRenderer& renderer() { return *renderer_; }
    // Null before load() and after stop().
    AudioOutput* audioOutput() const { return transport_.output().get(); }
    const VideoDecodingPipeline& videoDecoder() const { return *videoDecoder_; }
    std::int32_t videoStreamIndex() const { return videoStreamIndex_; }
    std::int32_t audioStreamIndex() const { return audioStreamIndex_; }
    bool isLive() const { return isLive_; }
    bool hasRecordingWindow() const { return dvrRing_ != nullptr; }
    // Seconds subtracted from source time to give a position (see Timelines).
    double timelineOffset() const;
    // Whether the stream is high dynamic range (PQ or HLG); its pictures carry the transfer.
    bool isHDRDisplayMode() const { return hdrDisplayMode_; }
    // Whether the loops have ended (after the end, a failure or stop()).
    bool loopsFinished() const;

private:
    void chooseVideoDecoder(int codecID);
    void openVideoDecoder(const AVStream* stream);
    std::int32_t chooseAudioStream(std::optional<std::int32_t> requested) const;
    void openAudio(std::int32_t index);
    void createOutput();
    void armRecordingWindow(double windowSeconds);
    QCoro::Task<void> findJoins();
    QCoro::Task<void> applyStartPosition(std::optional<double> startPosition);
    // Has the demux thread reposition the demuxer to a source time (on the running timeline of
    // joined recordings) and waits for it; a newer seek or a stop cuts it short. True when it
    // was made and is still the newest (the host is then still there).
    QCoro::Task<bool> moveSource(double sourceSeconds, std::uint64_t generation);
    void logSessionStart(std::int32_t audioIndex, double length) const;
    void discardFailedLoad();
    void noteHDRTransfer(int transfer);
    void onDecodedFrame(std::shared_ptr<VideoFrame> frame, std::optional<double> pts,
                        std::optional<std::vector<std::uint8_t>> hdr10Plus);

    void startLoops();
    std::shared_ptr<SoftwareHostLoopContext> makeLoopContext();
    void setSkipPoint(double sourceSeconds);
    void flushPipelines();
    void seekRecordingWindow(double sessionTarget, bool wasPlaying);
    // Moves a clock left behind the recording window to `source`, where the feed now goes on.
    void catchClockUp(double source, std::uint64_t generation);
    void broadcast();

    void startTimeUpdates();
    void onTimeUpdate();
    void publishClockPosition();
    std::optional<double> liveEdgeSessionTime() const;
    double liveSessionStart() const;

    // Loops: static, so they cannot touch the host; they see only their context.
    static void runDemuxLoop(const std::shared_ptr<SoftwareHostLoopContext>& context);
    static void runLiveReaderLoop(const std::shared_ptr<SoftwareHostLoopContext>& context);
    static void runFeedLoop(const std::shared_ptr<SoftwareHostLoopContext>& context);

    const PlaybackHostEnvironment environment_;
    const SoftwareHostTimings timings_;
    const std::shared_ptr<SoftwareHostLoopState> state_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Main thread only (the loops hold their own references, taken when they start):
    PlaybackTransport transport_; // holds the audio output
    std::unique_ptr<plat::VideoSurface> surface_;
    std::shared_ptr<SampleBufferRenderer> renderer_;
    std::shared_ptr<VideoDecodingPipeline> videoDecoder_;
    std::shared_ptr<AudioDecoder> audioDecoder_;
    std::shared_ptr<Demuxer> demuxer_;
    std::shared_ptr<PacketRingBuffer> dvrRing_;
    std::shared_ptr<const TimestampJoins> joins_; // null unless the source holds joined recordings
    std::int32_t videoStreamIndex_ = -1;
    std::int32_t audioStreamIndex_ = -1;
    double videoTimeBaseSeconds_ = 0;
    double audioTimeBaseSeconds_ = 0;
    bool isLive_ = false;
    bool hdrDisplayMode_ = false;
    double initialClockTime_ = 0; // source seconds where the on-demand clock starts
    bool seekUnderway_ = false;   // a seek waits for the demux thread to move the source
    bool resumePlaying_ = false;  // how the seek underway lands: playing, or paused
    plat::CancelToken timeTimer_;

    // Last: destroyed first, so the loops have ended before anything they use goes.
    std::unique_ptr<plat::DispatchQueue> demuxQueue_;
    std::unique_ptr<plat::DispatchQueue> feedQueue_;
};

} // namespace brisen
