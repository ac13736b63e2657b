#pragma once

#include <QByteArray>

#include <optional>

namespace vezl {

// Gzip and raw DEFLATE decoding of downloaded subtitles, bounded by a cap the caller gives.
// Every failure is an absent result.
class Inflate {
public:
    Inflate() = delete;

    // At most maxBytes - 1 bytes: an output that reaches maxBytes counts as cut off. Absent on
    // empty input, a decoding failure (a stream cut off before its final block included), an
    // empty result and an output that reaches the cap.
    static std::optional<QByteArray> rawDeflate(const QByteArray& data, qint64 maxBytes);
    // The same, also telling how many bytes the decoder produced, a failed decoding included.
    static std::optional<QByteArray> rawDeflate(const QByteArray& data, qint64 maxBytes, qint64& decoded);

    // Strips one gzip member header and inflates the body under the same cap; the trailer is
    // not checked and only the first member is decoded. Data without the gzip magic comes back
    // unchanged.
    static std::optional<QByteArray> gunzip(const QByteArray& data, qint64 maxBytes);
};

} // namespace vezl
