#pragma once

#include "app/Data/Subs/SubKind.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace vezl {

// Bytes to text: a UTF-16 byte-order mark decides, and UTF-16 without one is known by its zero
// bytes; otherwise strict UTF-8 (after an optional UTF-8 mark), and anything that is not valid
// UTF-8 is read as Windows Arabic (code page 1256).
// Never fails: the worst case is an empty string. The engine reads sidecar files the same way
// (plat::decodeSubtitleBytes).
QString decodeSubtitleBytes(const QByteArray& bytes);

// Any supported subtitle text (WebVTT, SRT, ASS/SSA, MicroDVD) to clean WebVTT with Arabic
// lines marked right-to-left; absent when the text is unusable. `declaredType` and `url` (only
// its part before "?") are hints used when the content itself does not tell the format.
std::optional<QString> normalizeSubtitleText(QString text, const std::optional<QString>& declaredType,
                                             const QString& url);

// Format detection over the first 4,096 characters; the content wins over the hints.
SubKind sniffSubtitleKind(const QString& text, const std::optional<QString>& declaredType, const QString& url);

// SRT (or any text with full H:MM:SS,mmm timestamps) to WebVTT: timestamps rewritten, the
// structure kept, the header added; stray "<" and ">" in cue text escaped, and a blank line put
// before a cue number that follows a cue's text without one.
QString srtToVtt(const QString& text);

// Wraps each line holding Arabic letters in U+202B ... U+202C.
QString forceRtlArabicLines(const QString& text);

// Arabic-Indic and extended Arabic-Indic digits to ASCII digits.
QString westernizeDigits(QString text);

// More than eight U+FFFD and fewer letters than U+FFFD: the text did not decode.
bool isMostlyReplacementChars(QStringView text);

// Matches a file name that names the given episode (S01E02, 1x02, "ep 2", a bare "02" ...);
// absent when either number is absent.
std::optional<QRegularExpression> episodeFilenameRegex(std::optional<int> season, std::optional<int> episode);

// The text before the first "-" (pt-BR gives pt); the whole text without one.
QString beforeDash(const QString& text);

} // namespace vezl
