/*
 * Keeps one rendition's text cues behind a single mutex. Appends drop image cues, unusable times
 * and duplicate keys. Readers copy the cues under the lock, then shift, filter and sort them
 * outside it. The largest accepted cue end and the finished flag are tracked alongside; reset and
 * replaceCues differ only in whether finished is cleared.
 */
#include "engine/Subtitles/NativeSubtitleCueStore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brisen {

namespace {

// Millisecond values outside this range cannot be rounded into a 64-bit key.
constexpr double kMaxKeySeconds = 9.0e12;

// Rejects NaN, infinities and magnitudes whose millisecond value would not fit the key.
bool usableTime(double seconds) { return std::isfinite(seconds) && std::fabs(seconds) < kMaxKeySeconds; }

// NaN maps to 0 as negatives do, so no window cue starts before the timeline.
double clampAtZero(double seconds) { return std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0); }

} // namespace

std::string NativeSubtitleCueStore::key(double start, double end, const std::string& text)
{
    // Rounded to whole milliseconds, halves away from zero: start 1.2345, end 3.0, text "Hi" gives
    // "1235|3000|Hi". Cues whose times round to the same milliseconds and share the text therefore
    // collapse.
    const auto ms = [](double seconds) { return std::to_string(std::llround(seconds * 1000.0)); };
    return ms(start) + "|" + ms(end) + "|" + text;
}

void NativeSubtitleCueStore::appendLocked(const std::vector<SubtitleCue>& cues)
{
    for (const auto& cue : cues) {
        const auto text = cue.text();
        if (!text) continue;
        if (!usableTime(cue.startTime) || !usableTime(cue.endTime)) continue;
        // The key is inserted before the cue is kept, so the first arrival wins and any later
        // duplicate is dropped.
        if (!seenKeys_.insert(key(cue.startTime, cue.endTime, *text)).second) continue;
        cues_.push_back(cue);
        // Starts at 0, so only ends above 0 raise it.
        maxCueEndSeconds_ = std::max(maxCueEndSeconds_, cue.endTime);
    }
}

void NativeSubtitleCueStore::append(const std::vector<SubtitleCue>& cues)
{
    std::lock_guard guard(lock_);
    appendLocked(cues);
}

void NativeSubtitleCueStore::appendCues(const std::vector<Cue>& cues)
{
    std::vector<SubtitleCue> converted;
    converted.reserve(cues.size());
    for (const auto& cue : cues) converted.push_back(SubtitleCue{0, cue.start, cue.end, cue.text});
    append(converted);
}

void NativeSubtitleCueStore::replaceCues(const std::vector<SubtitleCue>& cues)
{
    std::lock_guard guard(lock_);
    cues_.clear();
    seenKeys_.clear();
    maxCueEndSeconds_ = 0;
    appendLocked(cues);
}

std::vector<SegmentProviderCueSource::Cue> NativeSubtitleCueStore::cuesInWindow(double start, double end) const
{
    std::vector<SubtitleCue> snapshot;
    double shift = 0;
    {
        std::lock_guard guard(lock_);
        // Copied under the lock so that filtering and sorting run without holding it against
        // concurrent appends.
        snapshot = cues_;
        shift = shiftSeconds_;
    }
    std::vector<Cue> window;
    for (const auto& cue : snapshot) {
        const auto text = cue.text();
        if (!text) continue;
        const double s = cue.startTime - shift;
        const double e = cue.endTime - shift;
        // Overlap is strict on both sides and tested before clamping. With shift 10, a cue at 8–11
        // becomes -2–1, overlaps [0,4) and is returned as 0–1. A cue ending exactly at start is
        // left out.
        if (e > start && s < end) window.push_back({clampAtZero(s), clampAtZero(e), *text});
    }
    // Stable, so cues with equal starts keep their arrival order.
    std::stable_sort(window.begin(), window.end(), [](const Cue& a, const Cue& b) { return a.start < b.start; });
    return window;
}

size_t NativeSubtitleCueStore::cueCount() const
{
    std::lock_guard guard(lock_);
    return cues_.size();
}

double NativeSubtitleCueStore::coverageEndSeconds() const
{
    std::lock_guard guard(lock_);
    // Like the window, coverage is measured on the shifted timeline.
    return cues_.empty() ? 0.0 : maxCueEndSeconds_ - shiftSeconds_;
}

bool NativeSubtitleCueStore::isFinished() const
{
    std::lock_guard guard(lock_);
    return finished_;
}

bool NativeSubtitleCueStore::finished() const { return isFinished(); }

void NativeSubtitleCueStore::markFinished()
{
    std::lock_guard guard(lock_);
    finished_ = true;
}

std::vector<SubtitleCue> NativeSubtitleCueStore::snapshotCues() const
{
    std::lock_guard guard(lock_);
    return cues_;
}

void NativeSubtitleCueStore::reset()
{
    std::lock_guard guard(lock_);
    cues_.clear();
    seenKeys_.clear();
    maxCueEndSeconds_ = 0;
    finished_ = false;
}

bool NativeSubtitleCueStore::hasCues() const { return cueCount() > 0; }

double NativeSubtitleCueStore::shiftSeconds() const
{
    std::lock_guard guard(lock_);
    return shiftSeconds_;
}

void NativeSubtitleCueStore::setShiftSeconds(double shift)
{
    std::lock_guard guard(lock_);
    shiftSeconds_ = shift;
}

double NativeSubtitleCueStore::maxCueEndSeconds() const
{
    std::lock_guard guard(lock_);
    return maxCueEndSeconds_;
}

} // namespace brisen
