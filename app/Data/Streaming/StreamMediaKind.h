#pragma once
// StreamMediaKind: the container kind of a stream, read from its address. The player model
// chooses its playback engine by it.
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>

namespace vezl {

// A transport stream (mpegts) is a recording read whole, as a TV or Blu-ray recording is (".ts",
// ".m2ts", ".mts"); a playlist of transport-stream segments is hls.
enum class StreamMediaKind { hls, mp4, webm, matroska, mpegts, unknown };

// The case name ("hls", "mp4", "webm", "matroska", "mpegts", "unknown"); nothing for any other
// text.
QString toRaw(StreamMediaKind kind);
std::optional<StreamMediaKind> streamMediaKindFromRaw(const QString& raw);

// Host and path of the anime site whose video pages serve MP4 without a telling extension.
inline constexpr const char* kAnimeVideoPath = "animeiat.xyz/video/";

// The container kind of `url`. Addresses nested in "url" query parameters (two levels deep
// at most) decide before the address itself; when none of them tells, the source key is
// looked up ("notorrent" is HLS, "vidnest" MP4, in any letter case). Pure, any thread.
StreamMediaKind inferStreamMediaKind(const QString& url, const std::optional<QString>& sourceKey,
                                     const QString& animeVideoPath = QString::fromLatin1(kAnimeVideoPath));

// The addresses looked at, in the order they are judged: nested ones first (depth first),
// the address itself last.
QStringList candidateUrls(const QString& url);
// The non-empty "url" query values of `address`, "+" read as a space and percent-decoded (the
// raw value when decoding fails), in their order.
QStringList nestedUrlParams(const QString& address);
// One address alone, by its ending once the fragment and query are cut.
StreamMediaKind inferSingleUrlMediaKind(const QString& url, const QString& animeVideoPath);

} // namespace vezl

template <>
struct std::hash<vezl::StreamMediaKind> {
    std::size_t operator()(vezl::StreamMediaKind kind) const noexcept
    {
        return std::hash<int>()(static_cast<int>(kind));
    }
};
