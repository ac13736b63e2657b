#pragma once
// HLSRequest: the loopback server's reading of one HTTP/1.x request head, and the mapping of
// its path onto the few resources a session serves. Request paths map only to numbers written
// the one way the playlists write them, and to fixed names: nothing in a request ever becomes
// a file-system path. Lines end with LF, with or without a CR before it.
//
// Pure functions over bytes, safe on any input (the request fuzz target feeds them).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brisen {

struct HLSRequest {
    enum class Problem {
        none,
        notUtf8,            // the head is not UTF-8: close without an answer
        malformedLine,      // not "method target HTTP/x.y": close without an answer
        unsupportedVersion, // an HTTP version other than 1.0 and 1.1: 505, then close
        controlBytes,       // NUL or another control byte in the head: 400, then close
        unsupportedBody,    // a request body is announced: 400, then close (it would break framing)
        unknownMethod,      // not GET or HEAD: 405
    };

    Problem problem = Problem::none;
    std::string requestLine;
    std::string method;
    std::string target;
    std::string version; // "HTTP/1.0" or "HTTP/1.1"
    // HTTP/1.1 keeps the connection unless the client says "Connection: close"; HTTP/1.0
    // closes it unless the client says "Connection: keep-alive".
    bool keepAlive = true;
    std::string path;  // the target before "?", "/audio.m3u8" read as "/media.m3u8"
    std::string query; // the target after the first "?"
    std::vector<std::string> headerLines;

    bool isHead() const { return method == "HEAD"; }

    // Parses a complete head (up to and including its empty line).
    static HLSRequest parse(std::string_view head);

    // Offset just past the first empty line (CR LF CR LF, or LF LF with or without CRs), or nothing.
    static std::optional<std::size_t> findHeadersTerminator(std::string_view bytes);
};

// What a path asks for.
struct HLSRoute {
    struct Master { };
    struct Media { };
    struct SubtitlePlaylist {
        std::int64_t ordinal = 0;
    };
    struct SubtitleSegment {
        std::int64_t ordinal = 0;
        std::int64_t segment = 0;
    };
    struct BadSubtitlePlaylist { };
    struct BadSubtitleSegment { };
    struct Init { };
    struct InitVersion {
        std::int64_t version = 0;
    };
    struct MediaSegment {
        std::int64_t index = 0;
    };
    struct BadSegment {
        std::string between;
    };
    struct Unknown { };
    using Target = std::variant<Master, Media, SubtitlePlaylist, SubtitleSegment, BadSubtitlePlaylist,
                                BadSubtitleSegment, Init, InitVersion, MediaSegment, BadSegment, Unknown>;

    static Target resolve(std::string_view path);

    // "_HLS_msn" of a query: the first piece with that key and a whole decimal value >= 0.
    static std::optional<std::int64_t> parseHLSMsn(std::string_view query);
    struct SubsPath {
        std::int64_t ordinal = 0;
        std::optional<std::int64_t> segment;
    };
    static std::optional<SubsPath> parseSubsPath(std::string_view path);
    // A whole decimal integer with an optional sign; nothing for anything else or overflow.
    static std::optional<std::int64_t> parseInteger(std::string_view text);
    // A number as the playlists write it in a path: "0", or digits without a leading zero;
    // nothing for a sign, a leading zero, anything else or overflow.
    static std::optional<std::int64_t> parseIndex(std::string_view text);
};

} // namespace brisen
