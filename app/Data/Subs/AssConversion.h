#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vezl {

// ASS/SSA dialogue events to WebVTT; absent when no cue results. Other sections, comments and
// other event types are skipped; the Format line of the events decides where start, end and
// text sit.
std::optional<QString> assToVtt(const QString& text);

// assToVtt() for text that starts without a byte-order mark and ends its lines with line feeds
// alone, as normalizeSubtitleText() hands it over.
std::optional<QString> assLinesToVtt(const QString& text);

// Splits at a separator into at most `limit` pieces; the last piece keeps later separators.
QStringList splitLimited(QStringView s, QChar separator, qsizetype limit);

// One ASS time (H:MM:SS.cc) as a WebVTT timestamp; absent when malformed.
std::optional<QString> assTimeToVtt(QStringView time);

// Event text without override blocks and drawings, with ASS line breaks, blank lines collapsed,
// escaped.
QString cleanAssText(const QString& text);

} // namespace vezl
