#include "platform/Media/QtAudioSinkOutput.h"

#include "platform/Dispatch/QueuedCallGate.h"
#include "platform/Media/NullAudioSink.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <type_traits>

namespace plat {

QtAudioSinkOutput::QtAudioSinkOutput(QAudioDevice device)
    : m_device(std::move(device))
    , m_thread(std::make_unique<QThread>())
    , m_context(new QObject)
{
    m_thread->setObjectName(QStringLiteral("vezl.audio.out"));
    m_context->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

QtAudioSinkOutput::~QtAudioSinkOutput()
{
    // The sink goes on its own thread, whose events (Qt's backend posts some while it closes)
    // run before the loop ends; the context object goes as the thread finishes.
    stop();
    m_thread->quit();
    m_thread->wait();
}

template <typename Work>
auto QtAudioSinkOutput::onSinkThread(Work work) const
{
    using Result = decltype(work());
    if (QThread::currentThread() == m_thread.get()) return work();
    // The caller waits under a lock of its own rather than through Qt's blocking connection,
    // whose hand-over the thread checker cannot see (Qt's locks are not built for it).
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::conditional_t<std::is_void_v<Result>, bool, Result> result{};
    postQueued(m_context, [&] {
        if constexpr (std::is_void_v<Result>)
            work();
        else
            result = work();
        std::lock_guard guard(mutex);
        done = true;
        finished.notify_one();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
    if constexpr (!std::is_void_v<Result>) return result;
}

bool QtAudioSinkOutput::start(int sampleRate, int channels)
{
    return onSinkThread([&] {
        // The new stream opens before the old one closes. A sound server left without a stream
        // for a moment goes back to its slowest schedule (PulseAudio's null and timer-driven
        // sinks render up to 2 s ahead at once), and does not read the next stream before that
        // has played: a seek, which starts a fresh stream, would stand still that long.
        std::unique_ptr<QAudioSink> previous = std::move(m_sink);
        m_io = nullptr;
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Float);
        if (m_device.isFormatSupported(format)) {
            m_sink = std::make_unique<QAudioSink>(m_device, format);
            m_sink->setVolume(m_volume.load());
            m_io = m_sink->start();
            m_rate = sampleRate;
            m_channels = channels;
        }
        if (previous) previous->stop();
        return m_io != nullptr;
    });
}

void QtAudioSinkOutput::stop()
{
    onSinkThread([&] {
        if (m_sink) m_sink->stop();
        m_io = nullptr;
        m_sink.reset();
    });
}

std::size_t QtAudioSinkOutput::write(const float* samples, std::size_t frames)
{
    return onSinkThread([&]() -> std::size_t {
        if (!m_io || !m_sink || m_channels == 0) return 0;
        const std::size_t frameBytes = sizeof(float) * std::size_t(m_channels);
        const auto take = std::min(frames, std::size_t(m_sink->bytesFree()) / frameBytes);
        const auto written = m_io->write(reinterpret_cast<const char*>(samples), qint64(take * frameBytes));
        return written > 0 ? std::size_t(written) / frameBytes : 0;
    });
}

std::size_t QtAudioSinkOutput::framesFree() const
{
    return onSinkThread([&]() -> std::size_t {
        if (!m_sink || m_channels == 0) return 0;
        return std::size_t(m_sink->bytesFree()) / (sizeof(float) * std::size_t(m_channels));
    });
}

std::int64_t QtAudioSinkOutput::framesPlayed() const
{
    return onSinkThread([&]() -> std::int64_t {
        if (!m_sink) return 0;
        return std::int64_t(m_sink->processedUSecs() * m_rate / 1000000);
    });
}

void QtAudioSinkOutput::setPaused(bool paused)
{
    onSinkThread([&] {
        if (!m_sink) return;
        if (paused)
            m_sink->suspend();
        else
            m_sink->resume();
    });
}

void QtAudioSinkOutput::setVolume(float linear)
{
    if (!std::isfinite(linear)) return;
    onSinkThread([&] {
        m_volume = std::clamp(linear, 0.0f, 1.0f);
        if (m_sink) m_sink->setVolume(m_volume.load());
    });
}

std::unique_ptr<AudioOutputSink> AudioOutputSink::createDefault(Clock& clock)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return std::make_unique<NullAudioSink>(clock);
    return std::make_unique<QtAudioSinkOutput>(device);
}

} // namespace plat
