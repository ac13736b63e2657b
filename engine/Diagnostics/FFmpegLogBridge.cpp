/*
 * Installs an FFmpeg log callback that formats each message into a fixed 1024-byte buffer, repairs
 * invalid UTF-8, drops one trailing newline and passes the line to the engine log. FFmpeg's prefix
 * state, the last line and its repeat count live in one static created on first use, guarded by
 * one mutex. Formatting and the repeat check each take that lock on their own, and emitting
 * happens outside it. A line equal to the previous one only raises the count. The next different
 * line first emits the run's summary, so the last run's count waits until another line arrives.
 */
#include "engine/Diagnostics/FFmpegLogBridge.h"

#include "engine/Diagnostics/EngineLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace brisen {

namespace {

constexpr size_t kLineBufferSize = 1024;

struct RepeatState {
    std::mutex repeatLock;
    // Starts at 1 and is carried between calls, so a message built over several calls gets
    // FFmpeg's prefix only at the start of a line.
    int printPrefixState = 1;            // guarded by repeatLock
    std::optional<std::string> lastLine; // guarded by repeatLock
    int repeatCount = 0;                 // guarded by repeatLock
};

RepeatState& repeatState()
{
    static RepeatState s;
    return s;
}

// Appends the three-byte UTF-8 form of U+FFFD.
void appendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// Keeps valid UTF-8 and replaces each invalid sequence with U+FFFD: FFmpeg prints container
// tags and file names as they come, in any encoding.
std::string repairedUTF8(const char* bytes, size_t length)
{
    std::string out;
    out.reserve(length);
    size_t i = 0;
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < length) {
        const unsigned char c = byte(i);
        size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            // These narrowed second-byte ranges reject overlong forms (E0, F0), surrogates (ED)
            // and code points above U+10FFFF (F4). The invalid branch below also catches lone
            // continuation bytes, C0, C1 and F5 to FF.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            appendReplacement(out);
            ++i;
            continue;
        }
        size_t k = 1;
        // Stops at the first byte outside its range or at the end of input. A sequence cut off at
        // the end therefore becomes one U+FFFD; for example E0 80 gives two, since 80 is below
        // E0's low bound of A0 and then fails as a lead byte.
        for (; k <= need && i + k < length; ++k) {
            const unsigned char cc = byte(i + k);
            const unsigned char min = k == 1 ? lo : 0x80;
            const unsigned char max = k == 1 ? hi : 0xBF;
            if (cc < min || cc > max) break;
        }
        if (k == need + 1) {
            out.append(bytes + i, need + 1);
            i += need + 1;
        } else {
            appendReplacement(out);
            i += k; // skip the lead byte and the valid continuation bytes seen
        }
    }
    return out;
}

} // namespace

void FFmpegLogBridge::install(int32_t level)
{
    av_log_set_level(level);
    av_log_set_flags(AV_LOG_SKIP_REPEATED | AV_LOG_PRINT_LEVEL);
    av_log_set_callback(&FFmpegLogBridge::callback);
}

void FFmpegLogBridge::callback(void* avcl, int level, const char* fmt, va_list vl)
{
    // FFmpeg levels grow as severity falls, so a numerically higher level than the installed one
    // is dropped before any formatting.
    if (av_log_get_level() < level || fmt == nullptr) return;

    auto& s = repeatState();
    char buffer[kLineBufferSize] = {};
    {
        std::lock_guard guard(s.repeatLock);
        // Formatting is locked because printPrefixState is shared by every thread that logs
        // through FFmpeg.
        av_log_format_line2(avcl, level, fmt, vl, buffer, sizeof buffer, &s.printPrefixState);
    }
    // strnlen keeps the length within the buffer. A line cut at the buffer's end can split a UTF-8
    // sequence, and the repair turns that into U+FFFD.
    std::string text = repairedUTF8(buffer, strnlen(buffer, sizeof buffer));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty()) return;

    int previousCount = 0;
    std::string previousLine;
    {
        std::lock_guard guard(s.repeatLock);
        // Matches only when a previous line exists. Lines A, A, A, B emit A, then "Last message
        // repeated 2 times: A", then B.
        if (s.lastLine == text) {
            ++s.repeatCount;
            return;
        }
        previousCount = s.repeatCount;
        if (s.lastLine) previousLine = *s.lastLine;
        s.lastLine = text;
        s.repeatCount = 0;
    }
    // A count of 0 means the previous line was not repeated, so no summary is written.
    if (previousCount >= 1) {
        EngineLog::emit("Last message repeated " + std::to_string(previousCount) + " times: " + previousLine,
                        EngineLog::Category::ffmpeg);
    }
    EngineLog::emit(text, EngineLog::Category::ffmpeg);
}

} // namespace brisen
