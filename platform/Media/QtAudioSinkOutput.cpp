#include "platform/Media/QtAudioSinkOutput.h"

#include "platform/Dispatch/QueuedCallGate.h"
#include "platform/Media/NullAudioSink.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QDeadlineTimer>
#include <QMediaDevices>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <type_traits>
#include <vector>

namespace plat {

namespace {

// How long a caller waits for the sink's thread. Qt's backend answers within milliseconds, a
// stream's start within what the sound server takes to open it; a thread that has not answered
// by then is held by a server that went away or stands still.
constexpr auto kAnswerWithin = std::chrono::seconds(2);

// As the process exits, Qt's backend frees its connection to the sound server, and libpulse
// aborts when a thread still waits in that connection. A process that left such a thread behind
// ends, after the exit-time work registered since, without the clean-ups registered before (Qt's
// among them), with its own exit status.
void endLeavingTheSoundServerAlone(int status, void*)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

QtAudioSinkOutput::QtAudioSinkOutput(QAudioDevice device)
    : m_stream(std::make_shared<Stream>())
    , m_thread(std::make_unique<QThread>())
    , m_context(new QObject)
{
    m_stream->device = std::move(device);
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
    // A thread still held in Qt's backend is left behind, with the stream it works on.
    if (!m_thread->wait(QDeadlineTimer(kAnswerWithin))) {
        (void)m_thread.release();
        static std::once_flag leftBehind;
        std::call_once(leftBehind, [] { ::on_exit(endLeavingTheSoundServerAlone, nullptr); });
    }
}

template <typename Work, typename Fallback>
auto QtAudioSinkOutput::onSinkThread(Work work, Fallback fallback) const
{
    using Result = decltype(work(*m_stream));
    if (QThread::currentThread() == m_thread.get()) return work(*m_stream);
    // A thread still busy with a call given up on would only make this one wait its time too.
    if (m_stream->unanswered.load() > 0) return fallback();
    // The caller waits under a lock of its own rather than through Qt's blocking connection,
    // whose hand-over the thread checker cannot see (Qt's locks are not built for it). What the
    // call uses is its own, not the caller's, as the caller may have gone when it runs.
    struct Call {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        bool givenUp = false;
        std::conditional_t<std::is_void_v<Result>, bool, Result> result{};
    };
    auto call = std::make_shared<Call>();
    postQueued(m_context, [call, stream = m_stream, work = std::move(work)]() mutable {
        {
            std::lock_guard guard(call->mutex);
            if (call->givenUp) {
                --stream->unanswered;
                return;
            }
        }
        if constexpr (std::is_void_v<Result>)
            work(*stream);
        else
            call->result = work(*stream);
        std::lock_guard guard(call->mutex);
        if (call->givenUp) --stream->unanswered;
        call->done = true;
        call->finished.notify_one();
    });
    std::unique_lock lock(call->mutex);
    if (!call->finished.wait_for(lock, kAnswerWithin, [&] { return call->done; })) {
        call->givenUp = true;
        ++m_stream->unanswered;
        return fallback();
    }
    if constexpr (!std::is_void_v<Result>) return call->result;
}

bool QtAudioSinkOutput::start(int sampleRate, int channels)
{
    return onSinkThread(
        [sampleRate, channels](Stream& stream) {
            // The new stream opens before the old one closes. A sound server left without a
            // stream for a moment goes back to its slowest schedule (PulseAudio's null and
            // timer-driven sinks render up to 2 s ahead at once), and does not read the next
            // stream before that has played: a seek, which starts a fresh stream, would stand
            // still that long.
            std::unique_ptr<QAudioSink> previous = std::move(stream.sink);
            stream.io = nullptr;
            stream.played = 0;
            QAudioFormat format;
            format.setSampleRate(sampleRate);
            format.setChannelCount(channels);
            format.setSampleFormat(QAudioFormat::Float);
            if (stream.device.isFormatSupported(format)) {
                stream.sink = std::make_unique<QAudioSink>(stream.device, format);
                stream.sink->setVolume(stream.volume.load());
                stream.io = stream.sink->start();
                stream.rate = sampleRate;
                stream.channels = channels;
            }
            if (previous) previous->stop();
            return !stream.io.isNull();
        },
        [] { return false; });
}

void QtAudioSinkOutput::stop()
{
    onSinkThread(
        [](Stream& stream) {
            if (stream.sink) stream.sink->stop();
            stream.io = nullptr;
            stream.sink.reset();
        },
        [] {});
}

std::size_t QtAudioSinkOutput::write(const float* samples, std::size_t frames)
{
    const std::size_t values = frames * std::size_t(std::max(m_stream->channels.load(), 0));
    return onSinkThread(
        [copy = std::vector<float>(samples, samples + values), frames](Stream& stream) -> std::size_t {
            const int channels = stream.channels.load();
            if (!stream.io || !stream.sink || channels <= 0) return 0;
            const std::size_t frameBytes = sizeof(float) * std::size_t(channels);
            const auto take = std::min(frames, std::size_t(stream.sink->bytesFree()) / frameBytes);
            const auto written = stream.io->write(reinterpret_cast<const char*>(copy.data()), qint64(take * frameBytes));
            return written > 0 ? std::size_t(written) / frameBytes : 0;
        },
        [] { return std::size_t(0); });
}

std::size_t QtAudioSinkOutput::framesFree() const
{
    return onSinkThread(
        [](Stream& stream) -> std::size_t {
            const int channels = stream.channels.load();
            if (!stream.sink || channels <= 0) return 0;
            return std::size_t(stream.sink->bytesFree()) / (sizeof(float) * std::size_t(channels));
        },
        [] { return std::size_t(0); });
}

std::int64_t QtAudioSinkOutput::framesPlayed() const
{
    return onSinkThread(
        [](Stream& stream) -> std::int64_t {
            if (!stream.sink) return 0;
            stream.played = std::int64_t(stream.sink->processedUSecs() * stream.rate / 1000000);
            return stream.played.load();
        },
        [stream = m_stream] { return stream->played.load(); });
}

void QtAudioSinkOutput::setPaused(bool paused)
{
    onSinkThread(
        [paused](Stream& stream) {
            if (!stream.sink) return;
            if (paused)
                stream.sink->suspend();
            else
                stream.sink->resume();
        },
        [] {});
}

void QtAudioSinkOutput::setVolume(float linear)
{
    if (!std::isfinite(linear)) return;
    onSinkThread(
        [linear](Stream& stream) {
            stream.volume = std::clamp(linear, 0.0f, 1.0f);
            if (stream.sink) stream.sink->setVolume(stream.volume.load());
        },
        [] {});
}

std::unique_ptr<AudioOutputSink> AudioOutputSink::createDefault(Clock& clock)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return std::make_unique<NullAudioSink>(clock);
    return std::make_unique<QtAudioSinkOutput>(device);
}

} // namespace plat
