/*
 * Runs a LoopbackAudioReader over a segment source with a synthetic playhead that trails what has
 * been collected, so segments decode back to back. A shared ProbeSink gathers the emitted buffers
 * on the reader's thread while the caller polls its sample count. Collection stops once enough
 * seconds arrive or a wall-clock deadline passes. The caller then stops the reader, writes the
 * samples as a new mono float WAV file and builds the summary line from the sink.
 */
#include "engine/Audio/Tap/AudioTapProbe.h"

#include "engine/Audio/Tap/AudioTapSegmentDecoder.h"
#include "engine/Audio/Tap/LoopbackAudioReader.h"
#include "engine/Support/NumberText.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace brisen {

namespace {

// Turns sample counts into seconds; it matches the resampler's fixed output rate.
constexpr double tapSampleRate = 48000.0;

// The shortest decimal that reads back as `value`, with at least one fractional digit ("12.5",
// "-1.0").
std::string decimalWithFraction(double value)
{
    char buffer[64];
    // `to_chars` without a format gives the shortest text that round-trips.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // Exponent forms and "nan"/"inf" are left alone; only plain integers gain ".0" (12 becomes
    // "12.0").
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

// The path appears only in the WAV-write message.
std::string probeErrorText(AudioTapProbe::ProbeError::Kind kind, const std::string& path)
{
    switch (kind) {
    case AudioTapProbe::ProbeError::Kind::wavWriteFailed: return "WAV write failed at " + path;
    case AudioTapProbe::ProbeError::Kind::noSource: return "no segment source";
    case AudioTapProbe::ProbeError::Kind::noInitSegment: return "no init segment after 30s";
    }
    return {};
}

// What the probe collects, filled on the reader's thread.
struct ProbeSink {
    // The lock guards every field. It is taken by `take` on the reader thread, and by the playhead
    // closure, `sampleCount` and the final write on the caller's side.
    std::mutex lock;
    std::vector<float> samples;
    int buffers = 0;
    int discontinuities = 0;
    std::optional<double> firstSource;
    double lastSource = 0;
    // The end, in source time, of the newest buffer: a buffer at 20.0 with 4800 samples ends at
    // 20.1.
    double lastEmittedEndPTS = 0;

    void take(AudioTapBuffer buffer)
    {
        std::lock_guard guard(lock);
        ++buffers;
        if (buffer.discontinuity) ++discontinuities;
        if (!firstSource) firstSource = buffer.sourceTime;
        lastSource = buffer.sourceTime;
        lastEmittedEndPTS = buffer.sourceTime + double(buffer.frameLength()) / tapSampleRate;
        samples.insert(samples.end(), buffer.buffer.begin(), buffer.buffer.end());
    }
    std::size_t sampleCount()
    {
        std::lock_guard guard(lock);
        return samples.size();
    }
};

void appendU32(std::string& out, std::uint32_t v)
{
    // Bytes are written lowest first (little-endian): 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void appendU16(std::string& out, std::uint16_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

std::string wavHeader(std::uint32_t dataBytes, std::uint32_t sampleRate)
{
    std::string h;
    h.reserve(44);
    h += "RIFF";
    // The RIFF size counts everything after its own 8 bytes: the remaining 36 header bytes plus
    // the data.
    appendU32(h, 36 + dataBytes);
    h += "WAVEfmt ";
    // A fmt chunk length of 16 is the plain PCM/float layout, with no extension.
    appendU32(h, 16);
    appendU16(h, 3); // IEEE float
    appendU16(h, 1); // channels
    appendU32(h, sampleRate);
    // The byte rate is rate × 4 bytes for one channel: 48000 gives 192000.
    appendU32(h, sampleRate * 4);
    // Block align is 4 bytes per frame, one 32-bit sample.
    appendU16(h, 4);
    appendU16(h, 32);
    h += "data";
    appendU32(h, dataBytes);
    return h;
}

// Loops over partial writes and retries on EINTR; an error or a zero-byte write fails.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// A new file `name` inside `dir`, never an existing one and never through a link.
int createNewFile(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    // These names would refer to a directory, not a new file.
    if (name.empty() || name == "." || name == "..") return -1;
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return -1;
    // O_EXCL fails on an existing name and O_NOFOLLOW refuses a final symlink. Opening relative to
    // the directory descriptor uses the directory that was just opened.
    const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    ::close(dirFd);
    return fd;
}

LoopbackAudioReader::Dependencies probeDependencies(const std::shared_ptr<TapSegmentSource>& source,
                                                    const std::shared_ptr<ProbeSink>& sink)
{
    auto d = LoopbackAudioReader::Dependencies::readingFrom(source);
    // Nine seconds behind the output: below the reader's lead, so it decodes segment after
    // segment as fast as the session stores them.
    d.playhead = [sink] {
        std::lock_guard guard(sink->lock);
        // Clamped at 0 early on: an end of 4.0 gives 0.0, and an end of 30.0 gives 21.0.
        return std::optional<double>(std::max(sink->lastEmittedEndPTS - 9.0, 0.0));
    };
    // One decoder object is shared by every call; each `decode` builds its own demuxer and codec
    // state.
    d.decodeSegment = [decoder = std::make_shared<AudioTapSegmentDecoder>()](const std::string& init,
                                                                             const std::string& segment) {
        return decoder->decode(init, segment);
    };
    // Runs on the reader's thread.
    d.emit = [sink](AudioTapBuffer buffer) { sink->take(std::move(buffer)); };
    return d;
}

// The caller must hold `sink.lock`; with no buffers the first source time shows as -1.0.
std::string probeSummary(ProbeSink& sink, const std::string& outPath)
{
    return "audiotap: buffers=" + std::to_string(sink.buffers) + " " +
        "pcmSeconds=" + numberText("%.2f", double(sink.samples.size()) / tapSampleRate) + " " +
        "discontinuities=" + std::to_string(sink.discontinuities) + " " + "sourceTime=[" +
        decimalWithFraction(sink.firstSource.value_or(-1.0)) + " ... " + decimalWithFraction(sink.lastSource) + "] " +
        "wrote=" + outPath;
}

} // namespace

AudioTapProbe::ProbeError::ProbeError(Kind kind, const std::string& path)
    : std::runtime_error(probeErrorText(kind, path))
    , kind_(kind)
{
}

std::string AudioTapProbe::run(const std::shared_ptr<TapSegmentSource>& source, double durationSeconds,
                               const std::string& outPath)
{
    return run(source, durationSeconds, outPath, Options{});
}

std::string AudioTapProbe::run(const std::shared_ptr<TapSegmentSource>& source, double durationSeconds,
                               const std::string& outPath, const Options& options)
{
    if (!source) throw ProbeError(ProbeError::Kind::noSource);
    // Blocks up to `initWaitSeconds` before any reader exists.
    if (!source->waitForInitSegment(options.initWaitSeconds)) throw ProbeError(ProbeError::Kind::noInitSegment);

    auto sink = std::make_shared<ProbeSink>();
    auto reader = LoopbackAudioReader::create(probeDependencies(source, sink));
    reader->start();
    // A negative duration is clamped to 0, so the deadline is already past and the loop never
    // runs. A duration of 10 s allows 30 s of wall time.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(3.0 * std::max(durationSeconds, 0.0));
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::duration<double>(options.pollSeconds));
        // 480000 samples make 10 s and end the wait for a 10 s request.
        if (double(sink->sampleCount()) / tapSampleRate >= durationSeconds) break;
    }
    // `stop` wakes a sleeping worker; `reset` drops this function's reference to the reader.
    reader->stop();
    reader.reset();

    // Holding the lock keeps any late `take` from changing the samples while they are written.
    std::lock_guard guard(sink->lock);
    if (!writeFloat32WAV(sink->samples, int(tapSampleRate), outPath))
        throw ProbeError(ProbeError::Kind::wavWriteFailed, outPath);
    return probeSummary(*sink, outPath);
}

bool AudioTapProbe::fitsFloat32WAV(std::uint64_t sampleCount, int sampleRate)
{
    // The RIFF field holds 36 plus the data size, so the data can be at most 2^32 − 1 − 36 bytes.
    constexpr std::uint64_t maxDataBytes = std::numeric_limits<std::uint32_t>::max() - 36;
    // Four bytes per sample. Keeping the rate below 2^30 keeps the byte rate (rate × 4) inside 32
    // bits.
    return sampleCount <= maxDataBytes / 4 && sampleRate > 0 && sampleRate < (1 << 30);
}

bool AudioTapProbe::writeFloat32WAV(const std::vector<float>& samples, int sampleRate, const std::string& path)
{
    if (!fitsFloat32WAV(samples.size(), sampleRate)) return false;
    // The size is computed in 64 bits; `fitsFloat32WAV` already bounded it to 32.
    const std::uint64_t dataBytes = std::uint64_t(samples.size()) * 4;
    const int fd = createNewFile(path);
    if (fd < 0) return false;
    std::string bytes = wavHeader(std::uint32_t(dataBytes), std::uint32_t(sampleRate));
    // The header is followed by zero-filled space for the samples.
    bytes.resize(44 + dataBytes);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::uint32_t bits;
        // Copies the float's bits into an integer so they can be split into bytes in little-endian
        // order on any host.
        std::memcpy(&bits, &samples[i], 4);
        for (int b = 0; b < 4; ++b) bytes[44 + i * 4 + std::size_t(b)] = char((bits >> (8 * b)) & 0xFF);
    }
    const bool ok = writeAll(fd, bytes.data(), bytes.size());
    // A close failure also counts as a failed write.
    const bool closed = ::close(fd) == 0;
    if (ok && closed) return true;
    std::error_code ec;
    // Only reached after this call created the file, so it removes only its own partial output;
    // the error_code overload does not throw.
    std::filesystem::remove(path, ec);
    return false;
}

} // namespace brisen
