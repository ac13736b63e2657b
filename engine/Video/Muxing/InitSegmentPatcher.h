#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisen {

// Edits a captured init segment (`ftyp` + `moov`) where FFmpeg 5.1's mp4 muxer cannot write what
// the stream needs: it refuses the "dvh1" and "dav1" sample-entry codes and writes no Dolby
// Vision configuration box, nor an edit list that says where presentation begins. Works on the
// first track's (the video track's) first sample entry, or on every track for the edit list;
// every size on the way to it is kept consistent. Bounds-checked; a layout it does not
// understand (64-bit box sizes, a missing box) leaves the bytes untouched and returns false.
class InitSegmentPatcher {
public:
    // The four-character type of the video sample entry ("hvc1", "av01" ...).
    static std::optional<std::string> videoSampleEntryType(const std::vector<uint8_t>& init);
    // Whether the video sample entry holds a child box of `type`.
    static bool videoSampleEntryHasBox(const std::vector<uint8_t>& init, const std::string& type);
    // Renames the video sample entry from `from` to `to` (both four characters).
    static bool renameVideoSampleEntry(std::vector<uint8_t>& init, const std::string& from, const std::string& to);
    // Appends a whole box (size and type included) as the video sample entry's last child.
    static bool appendToVideoSampleEntry(std::vector<uint8_t>& init, const std::vector<uint8_t>& box);
    // Gives every track without one an edit list of one entry: presentation begins at media time
    // `seconds` (in each track's own time scale) and runs on to the end of all fragments.
    static bool insertPresentationStart(std::vector<uint8_t>& init, double seconds);

    InitSegmentPatcher() = delete;
};

} // namespace brisen
