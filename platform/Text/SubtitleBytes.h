#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace plat {

// The bytes of a subtitle file as text, the way people's subtitle files are written: a UTF-16
// byte-order mark decides; UTF-16 without a mark is known by its zero bytes (below); otherwise
// strict UTF-8 (after an optional UTF-8 mark), and anything that is not valid UTF-8 is read as
// Windows Arabic (code page 1256), the usual encoding of Arabic subtitles. Never fails: the worst
// case is an empty string.
QString decodeSubtitleBytes(const QByteArray& bytes);

// Whether a file that starts with `head` is UTF-16 text: it starts with a UTF-16 byte-order
// mark, or its head looks like UTF-16 without one. Subtitle text is full of ASCII (numbers,
// times, arrows, line breaks), whose UTF-16 form has a zero byte in every other place (second
// in little-endian, first in big-endian); UTF-8 and Windows Arabic text hold none.
bool isUtf16Text(QByteArrayView head);

} // namespace plat
