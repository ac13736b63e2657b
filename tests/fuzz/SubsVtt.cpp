// The WebVTT parser and cue lookup on arbitrary text.
#include "app/Data/Subs/VttParser.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qint64 position = 0;
    // The first 8 bytes, in host byte order, also give a lookup position; shorter inputs use 0.
    // Those bytes stay part of the parsed text.
    if (size >= sizeof position) std::memcpy(&position, data, sizeof position);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto cues = vezl::VttParser::parse(text);
    for (qsizetype i = 0; i < cues.size(); ++i) {
        if (cues[i].startMs >= cues[i].endMs || cues[i].text.isEmpty()) std::abort();
        // Parsed cues must come out ordered by start time, with equal starts allowed.
        if (i > 0 && cues[i - 1].startMs > cues[i].startMs) std::abort();
    }
    // The raw position can be negative or huge; the remainder keeps it within ±99999 with its
    // sign; 1000 is a fixed probe.
    for (qint64 at : {position, position % 100000, qint64(1000)}) {
        for (const auto& cue : vezl::VttParser::activeCues(cues, at)) {
            // A cue is active from its start up to, but not including, its end.
            if (cue.startMs > at || at >= cue.endMs) std::abort();
        }
    }
    return 0;
}
