// The native subtitle renditions of a session and their WebVTT texts.
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Support/NumberText.h"
#include "engine/Video/Producer/VideoSegmentProvider.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

namespace brisen {

namespace {

// The current locale's name for a language identifier; nothing when ICU does not know it.
std::optional<std::string> languageDisplayName(const std::string& language)
{
    // Example: "fr" yields "French" under an English default locale. A bogus locale or one without
    // a language subtag yields nothing.
    const icu::Locale locale(language.c_str());
    if (locale.isBogus() || std::string(locale.getLanguage()).empty()) return std::nullopt;
    icu::UnicodeString name;
    locale.getDisplayLanguage(icu::Locale::getDefault(), name);
    std::string text;
    name.toUTF8String(text);
    // ICU falls back to the code itself when it has no display name, so text equal to the code is
    // treated as unknown.
    if (text.empty() || text == locale.getLanguage()) return std::nullopt;
    return text;
}

void sleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

} // namespace

// Gives one rendition per cue store, with the ordinal equal to the store's position. Rendition
// infos take precedence. Without one, the language's display name is used, else "Subtitle k+1"
// (the third store gives "Subtitle 3"), and forced is always false.
std::vector<HLSSegmentProvider::SubtitleRendition> VideoSegmentProvider::nativeSubtitleRenditions() const
{
    std::vector<SubtitleRendition> out;
    for (std::size_t k = 0; k < subtitles_.stores.size(); ++k) {
        const auto ordinal = static_cast<std::int64_t>(k);
        if (k < subtitles_.renditionInfos.size()) {
            const auto& info = subtitles_.renditionInfos[k];
            out.push_back({ordinal, info.language, info.name, info.isForced});
            continue;
        }
        const auto language = k < subtitles_.languages.size() ? subtitles_.languages[k] : std::nullopt;
        const auto display = language ? languageDisplayName(*language) : std::nullopt;
        out.push_back({ordinal, language, display.value_or("Subtitle " + std::to_string(k + 1)), false});
    }
    return out;
}

std::optional<std::string> VideoSegmentProvider::nativeSubtitleVTT(std::int64_t ordinal, std::int64_t segmentIndex)
{
    // An out-of-range ordinal yields nothing rather than a body, so a bad ordinal is never read
    // from the stores.
    if (ordinal < 0 || ordinal >= static_cast<std::int64_t>(subtitles_.stores.size())) return std::nullopt;
    auto& store = *subtitles_.stores[static_cast<std::size_t>(ordinal)];
    // The nativeSubtitleWholeProgram attribute decides between one body for the whole programme
    // and a body per segment.
    if (attributes_.nativeSubtitleWholeProgram) return wholeProgramVTT(ordinal, store);
    return segmentVTT(ordinal, segmentIndex, store);
}

std::optional<std::string> VideoSegmentProvider::wholeProgramVTT(std::int64_t ordinal, SegmentProviderCueSource& store)
{
    // Polls until the store is finished or the whole-programme wait runs out, then serves whatever
    // cues have been read. An unfinished store still gives a partial body.
    const auto deadline = std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timings_.subtitleWholeProgramWaitSeconds));
    while (!store.finished() && std::chrono::steady_clock::now() < deadline) sleepSeconds(timings_.subtitlePollSeconds);
    // The shift comes from the session at request time, or 0 when it supplies no callback. It is
    // set on the store before the cues are read.
    const double shift = subtitles_.currentShiftSeconds ? subtitles_.currentShiftSeconds() : 0.0;
    store.setShiftSeconds(shift);
    const auto cues = stripMarkupIfNeeded(store.cuesInWindow(0, std::numeric_limits<double>::max()));
    EngineLog::emit("[HLSRemuxSession] whole-program subtitle .vtt ord=" + std::to_string(ordinal) +
                        " cues=" + std::to_string(cues.size()) + " finished=" + (store.finished() ? "true" : "false") +
                        " shift=" + numberText("%.2f", shift) +
                        " first=" + (cues.empty() ? std::string("-") : numberText("%.1f", cues.front().start)) +
                        " last=" + (cues.empty() ? std::string("-") : numberText("%.1f", cues.back().end)),
                    EngineLog::Category::hlsServer);
    // Without a vttBody builder, the answer is an empty string rather than nothing.
    return subtitles_.vttBody ? subtitles_.vttBody(cues) : std::string();
}

std::optional<std::string> VideoSegmentProvider::segmentVTT(std::int64_t ordinal, std::int64_t segmentIndex,
                                                            SegmentProviderCueSource& store)
{
    // A segment index that is not in the list yields nothing.
    const auto entry = segment(segmentIndex);
    if (!entry) return std::nullopt;
    const double start = entry->startSeconds;
    const double end = start + entry->durationSeconds;
    // The playlist time up to which cues have been read: the latest cue end minus the store's
    // shift, or 0 before any cue arrives.
    const auto covered = [&] { return store.hasCues() ? store.maxCueEndSeconds() - store.shiftSeconds() : 0.0; };
    const auto deadline = std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timings_.subtitleSegmentWaitSeconds));
    while (!store.finished()) {
        const double read = covered();
        // Waiting stops once the read covers the segment's end, or once it lags that end by more
        // than 30 s, or at the deadline. Example: segment [60,66) with cues read to 20 s is served
        // at once. A store with no cues yet waits out the full deadline.
        if (end <= read || (read > 0 && end > read + 30) || std::chrono::steady_clock::now() >= deadline) break;
        sleepSeconds(timings_.subtitlePollSeconds);
    }
    const auto cues = stripMarkupIfNeeded(store.cuesInWindow(start, end));
    EngineLog::emit("[HLSRemuxSession] subtitle .vtt ord=" + std::to_string(ordinal) +
                        " seg=" + std::to_string(segmentIndex) + " win=[" + numberText("%.1f", start) + "," +
                        numberText("%.1f", end) + ") inWin=" + std::to_string(cues.size()) +
                        " readMax=" + numberText("%.1f", covered()),
                    EngineLog::Category::hlsServer, EngineLog::Level::verbose);
    // The builder receives the segment's start so cue times can be placed on the playlist
    // timeline. Without a builder, the answer is an empty string.
    return subtitles_.vttSegment ? subtitles_.vttSegment(cues, start) : std::string();
}

std::vector<SegmentProviderCueSource::Cue>
VideoSegmentProvider::stripMarkupIfNeeded(std::vector<SegmentProviderCueSource::Cue> cues) const
{
    // Stripping needs both the setting and the converter; if either is missing, the cues pass
    // through unchanged.
    if (!subtitles_.stripASSMarkupInVTT || !subtitles_.plainTextFromASS) return cues;
    std::vector<SegmentProviderCueSource::Cue> out;
    for (auto& cue : cues) {
        // A cue whose converted plain text is nothing is dropped, so the result can hold fewer
        // cues than the input.
        if (auto plain = subtitles_.plainTextFromASS(cue.text)) {
            cue.text = std::move(*plain);
            out.push_back(std::move(cue));
        }
    }
    return out;
}

} // namespace brisen
