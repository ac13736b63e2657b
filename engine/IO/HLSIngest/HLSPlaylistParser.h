#pragma once
// HLSPlaylistParser: playlist text (decoded UTF-8) to the live ingest's playlist model.
//
// The subset of HLS a live ingest of transport-stream or packed-audio segments needs: variants
// and audio renditions of a master playlist; target duration, media sequence, segment durations,
// discontinuities, AES-128 keys and IVs and the end-of-list mark of a media playlist. Other key
// methods and initialisation sections are only flagged; every other tag is ignored. URIs stay as
// written: callers resolve them against the playlist's URL.
//
// Pure functions, any thread. A playlist that cannot be used throws
// HLSIngestError::playlistInvalid; problems inside one line never fail the parse (a bad number
// becomes its default, a bad IV falls back to the sequence-number IV).
#include "engine/IO/HLSIngest/HLSPlaylist.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisen::HLSPlaylistParser {

// Larger texts are refused before they are looked at; fetches stop reading a body past it.
inline constexpr std::size_t kMaxPlaylistBytes = 4 * 1024 * 1024;

// Throws HLSIngestError::playlistInvalid with "playlist larger than 4 MiB", "missing #EXTM3U",
// "master playlist without variants", "missing TARGETDURATION", "no segments" or
// "media sequence out of range". One leading byte order mark is skipped.
HLSPlaylist parse(std::string_view text);

// The non-empty, trimmed lines of a playlist (split at line feeds).
std::vector<std::string_view> lines(std::string_view text);
HLSMasterPlaylist parseMaster(const std::vector<std::string_view>& lines);
HLSMediaPlaylist parseMedia(const std::vector<std::string_view>& lines);

// The value of attribute `name` in a tag line: quoted values without their quotes, others up to
// the next comma. Occurrences inside a quoted value, or not at the start of an attribute, are
// skipped. None when absent or when a quoted value is not closed.
std::optional<std::string_view> attribute(std::string_view name, std::string_view line);

// 32 hexadecimal digits (after an optional 0x or 0X, spaces and tabs trimmed) to 16 bytes.
std::optional<std::array<std::uint8_t, 16>> parseHexIV(std::string_view text);

// The IV of a key tag without one: eight zero bytes, then the number big-endian.
std::array<std::uint8_t, 16> sequenceIV(std::int64_t mediaSequence);

} // namespace brisen::HLSPlaylistParser
