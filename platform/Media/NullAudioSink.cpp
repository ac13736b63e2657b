/*
 * Discards audio but counts it as played at the sample rate by the injected clock, pacing writers
 * as a device with a bufferSeconds buffer would; each query first runs consume to advance the
 * played count for the time since its last call.
 */
#include "platform/Media/NullAudioSink.h"

#include <algorithm>
#include <cmath>

namespace plat {

NullAudioSink::NullAudioSink(Clock& clock, double bufferSeconds)
    : m_clock(clock)
    , m_bufferSeconds(bufferSeconds)
{
}

bool NullAudioSink::start(int sampleRate, int channels)
{
    if (sampleRate <= 0 || channels <= 0) return false;
    m_rate = sampleRate;
    m_running = true;
    m_paused = false;
    m_written = 0;
    m_played = 0;
    m_carry = 0;
    m_last = m_clock.now();
    return true;
}

void NullAudioSink::stop()
{
    consume();
    m_running = false;
}

void NullAudioSink::consume() const
{
    const auto now = m_clock.now();
    // Paused or stopped time still moves m_last forward, so it is never counted as playing later.
    if (!m_running || m_paused) {
        m_last = now;
        return;
    }
    const double elapsed = std::chrono::duration<double>(now - m_last).count();
    m_last = now;
    if (elapsed <= 0) return;
    // Fractional frames carry over: at 44100 Hz, 5 ms gives 220.5, so 220 play and 0.5 waits; if
    // the buffer runs dry the carry is dropped rather than banked.
    const double due = elapsed * m_rate + m_carry;
    const auto whole = std::int64_t(std::floor(due));
    const auto take = std::min(whole, m_written - m_played);
    m_carry = take == whole ? due - double(whole) : 0;
    m_played += take;
}

std::size_t NullAudioSink::framesFree() const
{
    if (!m_running) return 0;
    consume();
    const auto capacity = std::int64_t(std::ceil(m_bufferSeconds * m_rate));
    return std::size_t(std::max<std::int64_t>(0, capacity - (m_written - m_played)));
}

std::size_t NullAudioSink::write(const float*, std::size_t frames)
{
    // The samples are never read; only as many frames as fit in the free space are counted and
    // returned.
    const auto take = std::min(frames, framesFree());
    m_written += std::int64_t(take);
    return take;
}

std::int64_t NullAudioSink::framesPlayed() const
{
    consume();
    return m_played;
}

void NullAudioSink::setPaused(bool paused)
{
    consume();
    m_paused = paused;
}

void NullAudioSink::setVolume(float linear)
{
    if (std::isfinite(linear)) m_volume = std::clamp(linear, 0.0f, 1.0f);
}

} // namespace plat
