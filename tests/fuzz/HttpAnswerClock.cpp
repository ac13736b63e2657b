// The HTTP reader's reading of the clock an answer starts at (a Matroska file's first cluster
// timecode, an MPEG-TS stream's first PES timestamps), from a reconnect's first bytes. The input
// is the body's head as a server sent it; the clock found must be one the same bytes read again
// agree with, and a shorter head never finds a different Matroska clock.
#include "engine/IO/HTTP/AnswerClock.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using brisen::AnswerClock;
    const std::span<const uint8_t> bytes(data, size);
    const AnswerClock clock = AnswerClock::read(bytes);
    if (clock.state == AnswerClock::State::found) {
        if (clock.marks.empty()) std::abort();
        if (!clock.startsAgainWith(clock, 0.0)) std::abort();
    } else if (!clock.marks.empty() && clock.container == AnswerClock::Container::matroska) {
        std::abort();
    }
    if (size > 1) {
        const AnswerClock head = AnswerClock::read(bytes.first(size / 2));
        if (clock.container == AnswerClock::Container::matroska && head.state == AnswerClock::State::found &&
            (clock.state != AnswerClock::State::found || head.marks.front().ticks != clock.marks.front().ticks))
            std::abort();
    }
    return 0;
}
