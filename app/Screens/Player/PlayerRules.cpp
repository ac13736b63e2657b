/*
 * Answers the player screen's highlight and label questions with static functions over the values
 * the views bind, keeping no state of their own.
 */
#include "app/Screens/Player/PlayerRules.h"

#include "app/Data/Subs/SubtitleRanking.h"

#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace vezl {

bool PlayerRules::subtitlesButtonActive(bool panelOpen, bool subsOff, bool ownEngine, int activeEmbeddedId,
                                        bool hasResolvedSub)
{
    // An open panel marks the button even with subtitles off. A file track counts only on the own
    // engine, so activeEmbeddedId 2 on another engine with no resolved subtitle gives false.
    if (panelOpen) return true;
    if (subsOff) return false;
    return (ownEngine && embeddedActive(activeEmbeddedId)) || hasResolvedSub;
}

bool PlayerRules::showsSubtitlesButton(const QString& targetId, bool liveChannel)
{
    // The prefix check is case-sensitive.
    return targetId.startsWith(QLatin1String("route:")) && !liveChannel;
}

bool PlayerRules::embeddedRowActive(bool subsOff, int activeEmbeddedId, int optionId)
{
    return !subsOff && embeddedActive(activeEmbeddedId) && activeEmbeddedId == optionId;
}

bool PlayerRules::externalRowActive(bool subsOff, const QString& activeSubId, const QString& candidateId,
                                    bool ownEngine, int activeEmbeddedId)
{
    // An empty active id matches nothing, not even an empty candidate id.
    if (subsOff || activeSubId.isEmpty() || activeSubId != candidateId) return false;
    return !(ownEngine && embeddedActive(activeEmbeddedId));
}

QString PlayerRules::candidateLabel(const QString& title, const QString& source)
{
    return title.isEmpty() ? subtitleSourceDisplayName(source) : title;
}

// A tolerance of 0.001 absorbs floating-point noise, so 1.25 against 1.2505 is still the current
// row.
bool PlayerRules::speedRowActive(double speed, double currentSpeed) { return std::fabs(speed - currentSpeed) < 0.001; }

QString PlayerRules::engineLabel(bool ownEngine, const QString& backendLabel)
{
    if (!ownEngine) return QStringLiteral("GStreamer");
    return backendLabel.isEmpty() ? QStringLiteral("BrisenEngine") : backendLabel;
}

QString PlayerRules::sourceLabel(const ListModelBase* sources, int activeIndex)
{
    // A missing list, or an index outside 0 to count()-1, gives the dash without reading the
    // model.
    if (!sources || activeIndex < 0 || activeIndex >= sources->count()) return QStringLiteral("\u2014");
    return sources->value(activeIndex, "displayLabel").toString();
}

} // namespace vezl
