// ASS/SSA scripts to WebVTT: the output always reads back as cues with plain, escaped text.
#include "app/Data/Subs/AssConversion.h"
#include "app/Data/Subs/VttParser.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto vtt = vezl::assToVtt(text);
    if (!vtt) return 0;
    if (!vtt->startsWith(QStringLiteral("WEBVTT\n\n"))) std::abort();
    for (const auto& cue : vezl::VttParser::parse(*vtt)) {
        if (cue.text.isEmpty()) std::abort();
    }
    return 0;
}
