#pragma once
// NullAudioSink: an audio output that plays into nothing at the speed a device would: it holds
// up to `bufferSeconds` of samples and consumes them at the sample rate while running, as
// read from the given clock (a FakeClock in tests).
#include "platform/Media/AudioOutputSink.h"

#include "platform/Dispatch/Clock.h"

namespace plat {

class NullAudioSink final : public AudioOutputSink {
public:
    explicit NullAudioSink(Clock& clock, double bufferSeconds = 0.5);

    bool start(int sampleRate, int channels) override;
    void stop() override;
    std::size_t write(const float* samples, std::size_t frames) override;
    std::size_t framesFree() const override;
    std::int64_t framesPlayed() const override;
    void setPaused(bool paused) override;
    float volume() const override { return m_volume; }
    void setVolume(float linear) override;
    bool isNull() const override { return true; }

private:
    // Moves the played count on to what the clock allows; never past what was written, so an
    // underrun does not let the clock run ahead of the audio.
    void consume() const;

    Clock& m_clock;
    double m_bufferSeconds;
    int m_rate = 0;
    bool m_running = false;
    bool m_paused = false;
    float m_volume = 1.0f;
    std::int64_t m_written = 0;
    mutable std::int64_t m_played = 0;
    mutable Clock::TimePoint m_last{};
    mutable double m_carry = 0; // fractional frames not yet consumed
};

} // namespace plat
