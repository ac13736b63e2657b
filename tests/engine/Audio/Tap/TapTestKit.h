#pragma once
// What the audio tap tests share: measures of a mono 48 kHz signal (its frequency by rising zero
// crossings, its RMS level), a sine maker, and a real remux session over a fixture whose stored
// segments a loopback reader walks.
#include "engine/Audio/Tap/AudioTapBuffer.h"
#include "engine/Audio/Tap/AudioTapSegmentDecoder.h"
#include "engine/Audio/Tap/LoopbackAudioReader.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "engine/Video/Muxing/SegmentCache.h"
#include "engine/Video/Session/SessionTapSource.h"

#include "tests/engine/Video/Session/SessionRig.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstddef>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

namespace tap_test {

// Frequency in Hz from the rising zero crossings of `samples` at `rate`, skipping `skip` samples
// at the start: the median distance between crossings, so a click or a noisy tail does not move it.
inline double zeroCrossingHz(const std::vector<float>& samples, int rate = 48000, std::size_t skip = 0)
{
    std::vector<double> periods;
    std::optional<std::size_t> previous;
    for (std::size_t i = std::max<std::size_t>(skip, 1); i < samples.size(); ++i) {
        if (!(samples[i - 1] < 0 && samples[i] >= 0)) continue;
        if (previous) periods.push_back(double(i - *previous));
        previous = i;
    }
    if (periods.size() < 3) return 0;
    std::sort(periods.begin(), periods.end());
    const std::size_t mid = periods.size() / 2;
    // Periods alternate between two whole sample counts around the true one: average the middle.
    const std::size_t from = mid > periods.size() / 4 ? mid - periods.size() / 4 : 0;
    const std::size_t to = std::min(periods.size(), mid + periods.size() / 4 + 1);
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += periods[i];
    return rate / (sum / double(to - from));
}

// RMS level of `samples` without `skip` samples at each end.
inline double rms(const std::vector<float>& samples, std::size_t skip = 0)
{
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = skip; i + skip < samples.size(); ++i, ++n) sum += double(samples[i]) * samples[i];
    return n ? std::sqrt(sum / double(n)) : 0;
}

// `frames` frames of an interleaved sine of `channels` channels (the same tone in each).
inline std::vector<float> sine(double hz, int rate, int channels, std::size_t frames, float amplitude = 0.5f,
                               std::size_t offset = 0)
{
    std::vector<float> out(frames * std::size_t(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * std::size_t(channels) + std::size_t(c)] =
                amplitude * float(std::sin(2 * std::numbers::pi * hz * double(i + offset) / rate));
    return out;
}

// Every buffer a reader emitted, in order.
struct Collected {
    std::mutex lock;
    std::vector<brisen::AudioTapBuffer> buffers;

    std::vector<brisen::AudioTapBuffer> snapshot()
    {
        std::lock_guard guard(lock);
        return buffers;
    }
    std::size_t samples()
    {
        std::lock_guard guard(lock);
        std::size_t n = 0;
        for (const auto& b : buffers) n += b.frameLength();
        return n;
    }
};

// A real remux session over a fixture, started; its cache and provider in reach.
struct TapSession {
    vezl::test::SessionRoot root;
    std::shared_ptr<brisen::HLSRemuxSession> session;
    std::shared_ptr<brisen::SegmentCache> cache;
    std::shared_ptr<brisen::VideoSegmentProvider> provider;

    explicit TapSession(const std::string& path, std::optional<int32_t> audioIndex = std::nullopt)
    {
        brisen::HLSRemuxSession::Settings settings;
        settings.audioSourceStreamIndexOverride = audioIndex;
        settings.sourceReopenableByURL = true;
        session = vezl::test::makeSession(path, root, settings);
        session->start();
        cache = session->cache();
        provider = session->provider();
    }
    ~TapSession()
    {
        if (session) session->stop();
    }

    // Dependencies reading the session's store, with the playhead the test moves.
    brisen::LoopbackAudioReader::Dependencies dependencies(std::shared_ptr<std::atomic<double>> playhead,
                                                           std::shared_ptr<Collected> out) const
    {
        auto d = brisen::LoopbackAudioReader::Dependencies::readingFrom(brisen::SessionTapSource::create(session));
        d.playhead = [playhead] { return std::optional<double>(playhead->load()); };
        d.decodeSegment = [decoder = std::make_shared<brisen::AudioTapSegmentDecoder>()](
                              const std::string& init, const std::string& seg) { return decoder->decode(init, seg); };
        d.emit = [out](brisen::AudioTapBuffer b) {
            std::lock_guard guard(out->lock);
            out->buffers.push_back(std::move(b));
        };
        return d;
    }
};

inline std::vector<float> joined(const std::vector<brisen::AudioTapBuffer>& buffers)
{
    std::vector<float> out;
    for (const auto& b : buffers) out.insert(out.end(), b.buffer.begin(), b.buffer.end());
    return out;
}

} // namespace tap_test
