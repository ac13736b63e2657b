#include "platform/Media/QtAudioSinkOutput.h"

#include "platform/Media/NullAudioSink.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>

namespace plat {

QtAudioSinkOutput::QtAudioSinkOutput(QAudioDevice device)
    : m_device(std::move(device))
{
}

QtAudioSinkOutput::~QtAudioSinkOutput() { stop(); }

bool QtAudioSinkOutput::start(int sampleRate, int channels)
{
    stop();
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Float);
    if (!m_device.isFormatSupported(format)) return false;
    m_sink = std::make_unique<QAudioSink>(m_device, format);
    m_sink->setVolume(m_volume);
    m_io = m_sink->start();
    m_rate = sampleRate;
    m_channels = channels;
    return m_io != nullptr;
}

void QtAudioSinkOutput::stop()
{
    if (m_sink) m_sink->stop();
    m_io = nullptr;
    m_sink.reset();
}

std::size_t QtAudioSinkOutput::write(const float* samples, std::size_t frames)
{
    if (!m_io) return 0;
    const std::size_t frameBytes = sizeof(float) * std::size_t(m_channels);
    const auto take = std::min(frames, framesFree());
    const auto written = m_io->write(reinterpret_cast<const char*>(samples), qint64(take * frameBytes));
    return written > 0 ? std::size_t(written) / frameBytes : 0;
}

std::size_t QtAudioSinkOutput::framesFree() const
{
    if (!m_sink || m_channels == 0) return 0;
    return std::size_t(m_sink->bytesFree()) / (sizeof(float) * std::size_t(m_channels));
}

std::int64_t QtAudioSinkOutput::framesPlayed() const
{
    if (!m_sink) return 0;
    return std::int64_t(m_sink->processedUSecs() * m_rate / 1000000);
}

void QtAudioSinkOutput::setPaused(bool paused)
{
    if (!m_sink) return;
    if (paused)
        m_sink->suspend();
    else
        m_sink->resume();
}

void QtAudioSinkOutput::setVolume(float linear)
{
    if (!std::isfinite(linear)) return;
    m_volume = std::clamp(linear, 0.0f, 1.0f);
    if (m_sink) m_sink->setVolume(m_volume);
}

std::unique_ptr<AudioOutputSink> AudioOutputSink::createDefault(Clock& clock)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return std::make_unique<NullAudioSink>(clock);
    return std::make_unique<QtAudioSinkOutput>(device);
}

} // namespace plat
