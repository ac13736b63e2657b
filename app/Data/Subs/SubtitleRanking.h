#pragma once
// Names, flags and ranking of subtitle candidates: the names shown for the services, the
// forced and hearing-impaired sniffers, and the OpenSubtitles match percentage built from
// release-name tokens, a quality score and the download share. Pure, any thread.
#include "app/Data/Subs/SubtitleCandidate.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace vezl {

// "OpenSubtitles", "Wyzie", "SubDL", "SubtitleCat"; "Vezl" for the application's own and any
// other id (exact, case-sensitive comparison).
QString subtitleSourceDisplayName(const QString& source);

// Whether the absent-free texts, joined by spaces and lower-cased, name a forced (foreign
// parts, signs and songs) or a hearing-impaired subtitle.
bool sniffForced(std::initializer_list<std::optional<QString>> texts);
bool sniffSdh(std::initializer_list<std::optional<QString>> texts);

// Lower-case pieces between characters that are not letters, marks or numbers.
QStringList osTokens(const std::optional<QString>& text);
// osTokens longer than one character that are not stop words, duplicates kept.
QStringList osTitleTokens(const std::optional<QString>& text);
// Resolution plus source score, 0 to 8.
int osQuality(const QString& text);
// 40 to 99: title-token hits, quality and the download share.
int releaseMatchPercent(const std::optional<QString>& release, const QStringList& titleTokens, double dlNorm);

// Stable order of OpenSubtitles candidates: higher matchPercent (0 when absent) first.
bool openSubtitlesOrder(const SubtitleCandidate& a, const SubtitleCandidate& b);
void sortOpenSubtitlesCandidates(QList<SubtitleCandidate>& candidates);

} // namespace vezl
