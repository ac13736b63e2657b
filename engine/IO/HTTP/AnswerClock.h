#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace brisen {

// The media clock an answer's body starts at, read from its first bytes: the first cluster
// timecode of a Matroska/WebM file (which only a file's own start has, after its header), or
// the first PES timestamp of each MPEG-TS stream. It tells a server that makes a file afresh
// for each request (every answer a new header at the same time) from a live channel (whose next
// answer goes on near where the last one left). Formats whose demuxers make their timestamps up
// (raw audio, as radio sends it) carry no clock. Pure; bounded by the bytes given, whatever
// they hold.
struct AnswerClock {
    enum class Container { matroska, mpegts };
    enum class State {
        needMore, // the bytes may still show a clock
        none,     // they cannot: another format, or a stream whose clock is out of reach
        found,
    };
    // The first timestamp of a track: a TS PID (PTS, 90 kHz), or -1 for a Matroska file
    // (nanoseconds).
    struct Mark {
        int track = -1;
        int64_t ticks = 0;
    };

    State state = State::needMore;
    Container container = Container::matroska;
    std::vector<Mark> marks; // in the order the tracks first appear

    static AnswerClock read(std::span<const uint8_t> bytes);

    // Whether `later`, a later answer's clock, starts where this one starts: the same container,
    // and the first timestamp of one of this answer's tracks within `toleranceSeconds` of this
    // answer's first one of it. False while either has no clock.
    bool startsAgainWith(const AnswerClock& later, double toleranceSeconds) const;
};

} // namespace brisen
