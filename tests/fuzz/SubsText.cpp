// Downloaded subtitle bytes through decoding, format detection, conversion and parsing.
#include "app/Data/Subs/SubtitleText.h"
#include "app/Data/Subs/VttParser.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // The first byte modulo 5 picks the declared type: 7 gives 2, "vtt"; index 0 is nullptr, which
    // becomes std::nullopt, so the call runs with no declared type.
    static const char* const types[] = {nullptr, "srt", "vtt", "ass", "sub"};
    const char* type = types[data[0] % 5];
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

    const QString text = vezl::decodeSubtitleBytes(bytes);
    const auto vtt = vezl::normalizeSubtitleText(
        text, type ? std::optional<QString>(QString::fromLatin1(type)) : std::nullopt, QStringLiteral("download"));
    if (!vtt) return 0;
    for (const auto& cue : vezl::VttParser::parse(*vtt)) {
        // Every cue parsed from the normalized output must end after it starts and carry text.
        if (cue.startMs >= cue.endMs || cue.text.isEmpty()) std::abort();
    }
    (void)vezl::srtToVtt(text);
    (void)vezl::episodeFilenameRegex(data[0], int(size));
    return 0;
}
