#pragma once
// A null audio sink that also notes the sound it is given: how many frames were not silence, and
// how many of them carried a tone above a pitch the test names (read from the first channel's
// zero crossings in each write). A test tells sound from a clock that runs over silence with it,
// and which of two tones it was. Header only: the executables that use it link the platform's
// media library.
#include "platform/Media/AudioOutputSink.h"
#include "platform/Media/NullAudioSink.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

namespace vezl::test {

struct SoundTally {
    std::atomic<std::int64_t> soundFrames{0};
    // Sound frames of writes whose tone lies above splitHz (0: not counted).
    double splitHz = 0;
    std::atomic<std::int64_t> framesAboveSplit{0};
};

class SoundTallySink final : public plat::AudioOutputSink {
public:
    // Over a null sink, which takes samples at the clock's pace.
    SoundTallySink(plat::Clock& clock, std::shared_ptr<SoundTally> tally)
        : SoundTallySink(std::make_unique<plat::NullAudioSink>(clock), std::move(tally))
    {
    }
    // Over a device: the sound is played there as well.
    SoundTallySink(std::unique_ptr<plat::AudioOutputSink> inner, std::shared_ptr<SoundTally> tally)
        : inner_(std::move(inner))
        , tally_(std::move(tally))
    {
    }

    bool start(int sampleRate, int channels) override
    {
        channels_ = channels;
        rate_ = sampleRate;
        return inner_->start(sampleRate, channels);
    }
    void stop() override { inner_->stop(); }
    std::size_t write(const float* samples, std::size_t frames) override
    {
        const std::size_t taken = inner_->write(samples, frames);
        std::int64_t sound = 0;
        std::int64_t crossings = 0;
        for (std::size_t f = 0; f < taken; ++f) {
            const float* frame = samples + f * std::size_t(channels_);
            sound += std::any_of(frame, frame + channels_, [](float v) { return std::abs(v) > 1e-3f; }) ? 1 : 0;
            if (f > 0 && (frame[0] >= 0) != (frame[-channels_] >= 0)) ++crossings;
        }
        if (sound > 0 && tally_->splitHz > 0 && rate_ > 0 &&
            double(crossings) * rate_ / (2.0 * double(sound)) > tally_->splitHz)
            tally_->framesAboveSplit += sound;
        if (sound > 0) tally_->soundFrames += sound;
        return taken;
    }
    std::size_t framesFree() const override { return inner_->framesFree(); }
    std::int64_t framesPlayed() const override { return inner_->framesPlayed(); }
    void setPaused(bool paused) override { inner_->setPaused(paused); }
    float volume() const override { return inner_->volume(); }
    void setVolume(float linear) override { inner_->setVolume(linear); }
    bool isNull() const override { return inner_->isNull(); }

private:
    std::unique_ptr<plat::AudioOutputSink> inner_;
    std::shared_ptr<SoundTally> tally_;
    int channels_ = 1;
    int rate_ = 0;
};

} // namespace vezl::test
