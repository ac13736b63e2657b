#pragma once

#include <QByteArray>
#include <QString>

namespace plat {

// The bytes of a subtitle file as text, the way people's subtitle files are written: a UTF-16
// byte-order mark decides; otherwise strict UTF-8 (after an optional UTF-8 mark), and anything
// that is not valid UTF-8 is read as Windows Arabic (code page 1256), the usual encoding of
// Arabic subtitles. Never fails: the worst case is an empty string.
QString decodeSubtitleBytes(const QByteArray& bytes);

} // namespace plat
