#pragma once

#include <cstdint>
#include <functional>

struct AVPacket;
struct AVStream;

namespace brisen {

// What the software-decode probe needs of a video decoder. The engine's software video decoder
// sits above the demuxer, so the probe takes this contract and the caller plugs the decoder in.
//
// Threads: all calls on the probing thread; the frame handler is called from inside decode()
// or flush(), on that thread.
class ProbeVideoDecoder {
public:
    struct Frame {
        uint32_t pixelFormat = 0; // four-character code of the delivered picture's format
        int width = 0;
        int height = 0;
    };
    using FrameHandler = std::function<void(const Frame&)>;

    virtual ~ProbeVideoDecoder() = default;
    // Opens the decoder for the stream; throws std::exception with a readable text on failure.
    virtual void open(const AVStream* stream, FrameHandler onFrame) = 0;
    virtual void decode(const AVPacket* packet) = 0;
    virtual void flush() = 0;
    virtual void close() = 0;
};

} // namespace brisen
