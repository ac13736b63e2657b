#pragma once

#include <string>

namespace plat {

// One elementary stream the player found in the media (a video track, an audio rendition,
// a subtitle rendition), as GStreamer's stream collection lists it.
struct MediaStreamInfo {
    enum class Kind { video, audio, text, other };

    Kind kind = Kind::other;
    std::string streamId;     // GStreamer's stream id; what selection uses
    std::string languageCode; // as tagged (often ISO 639-1 "ar", or 639-2 "ara"); may be empty
    std::string title;        // rendition NAME where the playlist gives one
    std::string caps;         // codec caps text, e.g. "audio/mpeg, mpegversion=(int)4"
    int width = 0;            // video only
    int height = 0;
    int channels = 0; // audio only
    int sampleRate = 0;
    bool selected = false;

    bool operator==(const MediaStreamInfo&) const = default;
};

} // namespace plat
