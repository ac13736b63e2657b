#pragma once
// QtAudioSinkOutput: plays interleaved float audio on the default device through Qt
// Multimedia's QAudioSink in push mode. Lives on the thread that created it.
#include "platform/Media/AudioOutputSink.h"

#include <QAudioDevice>

#include <memory>

class QAudioSink;
class QIODevice;

namespace plat {

class QtAudioSinkOutput final : public AudioOutputSink {
public:
    explicit QtAudioSinkOutput(QAudioDevice device);
    ~QtAudioSinkOutput() override;

    bool start(int sampleRate, int channels) override;
    void stop() override;
    std::size_t write(const float* samples, std::size_t frames) override;
    std::size_t framesFree() const override;
    std::int64_t framesPlayed() const override;
    void setPaused(bool paused) override;
    float volume() const override { return m_volume; }
    void setVolume(float linear) override;
    bool isNull() const override { return false; }

private:
    QAudioDevice m_device;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_io = nullptr; // owned by m_sink
    int m_rate = 0;
    int m_channels = 0;
    float m_volume = 1.0f;
};

} // namespace plat
