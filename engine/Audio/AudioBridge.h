#pragma once

#include "engine/AudioBridgeMode.h"
#include "engine/Demuxer/DemuxerPacket.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavcodec/packet.h>
#include <libavutil/rational.h>
}

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

struct AVFrame;

namespace brisen {

// Re-encodes one source audio stream that the system player cannot decode (MP3, Opus, Vorbis,
// MP2, PCM, DTS, TrueHD, LATM AAC ...) into what fragmented MP4 carries for it: FLAC in
// `lossless` mode (at most 8 channels), E-AC-3 in `surroundCompat` mode (at most 6 channels,
// 128 kbit/s per channel). Source packets are decoded, converted by libswresample to the
// encoder's sample format, rate and layout, queued in a sample FIFO and encoded in whole
// encoder frames.
//
// The output has its own timeline in units of one output sample (`encoderTimeBase()` =
// 1/rate): sample-continuous within a producer run whatever jitter or gaps the source
// timestamps have. It restarts from the source timestamp of the packet being fed when the
// first frame is decoded after construction or after startSegment(), and moves forward only by
// encoded samples and by noteTimelineJump(). Until a packet with a timestamp gives a frame,
// what the run's untimed packets decode to is dropped: it has no place on the new timeline.
//
// Threads: every operation takes the bridge's one lock, held for the whole of a feed(), so the
// producer's pump (feed, flush, noteTimelineJump), the session's restart path (startSegment)
// and its stop path (close) never overlap, and liveBytes() from the main thread never reads a
// half-updated or freed object. After close() every operation is a harmless no-op: feed and
// flush return nothing, liveBytes reports zeros. Objects that must outlive a stop (a producer
// left behind by its session) co-own the bridge through a shared_ptr.
//
// Packets: the bridge never takes ownership of a packet handed to feed(). Every packet it
// returns is counted as one allocation in PacketBalanceTracker and is freed (and counted) by
// the DemuxerPacket that holds it, so the balance returns to zero once the caller drops them.
class AudioBridge final {
public:
    // What the bridge holds in memory right now. Bytes are samples × encoder channels × bytes
    // per sample of the encoder's input format.
    struct LiveBytes {
        int64_t fifoSamples = 0; // samples per channel waiting in the FIFO
        int64_t fifoBytes = 0;
        int64_t swrDelaySamples = 0; // held inside the resampler, at the output rate
        int64_t swrBytes = 0;
        bool operator==(const LiveBytes&) const = default;
    };

    class AudioBridgeError : public std::runtime_error {
    public:
        enum class Kind {
            decoderNotFound,
            decoderParametersFailed,
            decoderOpenFailed,
            encoderOpenFailed,
            resamplerAllocFailed,
            resamplerInitFailed,
            sendPacketFailed,
            sendFrameFailed,
            decoderAllocFailed,
            encoderNotFound,
            encoderAllocFailed,
            codecparAllocFailed
        };
        // `code` is FFmpeg's return value; for decoderNotFound, the source codec id.
        AudioBridgeError(Kind kind, int64_t code = 0);
        Kind kind() const { return kind_; }
        int64_t code() const { return code_; }
        // The readable text ("AudioBridge: source decoder open failed (-22)").
        std::string description() const { return what(); }
        bool operator==(const AudioBridgeError& other) const { return kind_ == other.kind_ && code_ == other.code_; }

        static std::string describe(Kind kind, int64_t code);

    private:
        Kind kind_;
        int64_t code_;
    };

    // Opens decoder, encoder, resampler and FIFO for the source stream's parameters (borrowed,
    // read only here) and time base. Throws AudioBridgeError after releasing whatever was made.
    AudioBridge(const AVCodecParameters* srcCodecpar, AVRational srcTimeBase, AudioBridgeMode mode);
    ~AudioBridge();
    AudioBridge(const AudioBridge&) = delete;
    AudioBridge& operator=(const AudioBridge&) = delete;

    // The encoded stream's parameters, from which the muxer's audio stream is declared. Each
    // call returns the current set; holders keep theirs alive after close() or an encoder
    // rebuild. Null after close().
    std::shared_ptr<const AVCodecParameters> encoderCodecpar() const;
    // 1/(output sample rate); the time base of every returned packet's timestamps.
    AVRational encoderTimeBase() const;
    AudioBridgeMode mode() const { return mode_; }

    // Decodes one source audio packet (the caller keeps it), resamples and encodes; returns the
    // packets of every whole encoder frame now available, possibly none. A packet FFmpeg
    // rejects as invalid data is dropped without error. Throws AudioBridgeError
    // (sendPacketFailed, sendFrameFailed) and returns nothing then; samples already queued
    // stay queued and the next call continues from there.
    std::vector<DemuxerPacket> feed(const AVPacket* packet);

    // At the end of the input: drains decoder, FIFO (a short last frame allowed) and encoder
    // and returns the tail packets. Once per run; a second call returns nothing. Errors are
    // ignored and whatever came out is returned.
    std::vector<DemuxerPacket> flush();

    // Moves the output timeline forward by a live source's timeline jump. Zero or negative
    // deltas change nothing.
    void noteTimelineJump(double deltaSeconds);

    // Prepares a new producer run (after a seek): rebuilds the encoder when flush() drained
    // it, empties the FIFO, flushes the decoder, clears the resampler, and rebases the output
    // timeline on the next decoded source packet that has a timestamp.
    void startSegment();

    LiveBytes liveBytes() const;

    // Releases every FFmpeg object. Safe to call twice and concurrently with the other calls.
    void close();

    // The next timestamp the encoder will hand out, in encoderTimeBase() units (for
    // diagnostics and tests).
    int64_t nextEncoderPTS() const;

private:
    struct State;

    // Helpers of the operations, called with opLock_ held.
    void cleanupLocked();
    void openEncoder(State& s, const AVCodecParameters& source);
    static void openResampler(State& s);
    void rebuildEncoderAfterEOFDrain(State& s);
    void receiveDecodedFrames(State& s, bool allowRebase);
    void convertDecodedFrame(State& s, AVFrame& frame, bool allowRebase);
    static void drainFIFOIntoEncoder(State& s, bool requireFull, std::vector<DemuxerPacket>& results);
    static void receiveEncodedPackets(State& s, std::vector<DemuxerPacket>& results);

    const AudioBridgeMode mode_;
    mutable std::mutex opLock_; // guards *state_ and everything in it
    std::unique_ptr<State> state_;
};

} // namespace brisen
