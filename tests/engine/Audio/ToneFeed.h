#pragma once
// Decoded audio as a decoder hands it over: 1024-frame stereo buffers of a 440 Hz tone at
// 48 kHz, from a time on, for tests of the engine's own audio output on a sound server.
#include "engine/Audio/AudioOutput.h"

#include <cmath>
#include <numbers>

namespace vezl::test {

class ToneFeed {
public:
    void restartAt(double time) { next_ = time; }
    void topUp(brisen::AudioOutput& output)
    {
        while (output.renderer.isReadyForMoreMediaData()) output.renderer.enqueue(nextBuffer());
    }

private:
    static constexpr int kRate = 48000;
    static constexpr int kFrames = 1024;

    brisen::AudioSampleBuffer nextBuffer()
    {
        brisen::AudioSampleBuffer buffer;
        buffer.pts = next_;
        buffer.sampleRate = kRate;
        buffer.channels = 2;
        buffer.samples.resize(2 * kFrames);
        for (int i = 0; i < kFrames; ++i) {
            const double t = next_ + double(i) / kRate;
            buffer.samples[2 * i] = buffer.samples[2 * i + 1] = float(0.5 * std::sin(2 * std::numbers::pi * 440 * t));
        }
        next_ += double(kFrames) / kRate;
        return buffer;
    }

    double next_ = 0;
};

} // namespace vezl::test
