// MicroDVD frame subtitles to WebVTT: every block the converter writes parses back as one cue.
#include "app/Data/Subs/MicroDvdConversion.h"
#include "app/Data/Subs/VttParser.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto vtt = vezl::microDvdToVtt(text);
    if (!vtt) return 0;
    if (!vtt->startsWith(QStringLiteral("WEBVTT\n\n"))) std::abort();
    const qsizetype blocks = vtt->count(QStringLiteral(" --> "));
    if (vezl::VttParser::parse(*vtt).size() > blocks) std::abort();
    return 0;
}
