#pragma once
// PlayerRules: the player screen's small decisions, as plain functions over the values the
// views bind: which button is marked, which panel row is the current choice, what a statistics
// line says. QML reads them from the singleton `PlayerRules`; all are pure and thread-safe.
#include "app/UI/RowListModel.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class PlayerRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit PlayerRules(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    // A file track is shown while `activeEmbeddedId` is 0 or more.
    static bool embeddedActive(int activeEmbeddedId) { return activeEmbeddedId >= 0; }

    // The subtitles button is red while its panel is open, or while a subtitle (a file track
    // of the own engine, or a downloaded one) is in use and subtitles are not off.
    Q_INVOKABLE static bool subtitlesButtonActive(bool panelOpen, bool subsOff, bool ownEngine, int activeEmbeddedId,
                                                  bool hasResolvedSub);
    // Only a catalogue route that is not a live channel has a subtitles button.
    Q_INVOKABLE static bool showsSubtitlesButton(const QString& targetId, bool liveChannel);
    // The speed button is red away from exactly 1× or while the speed panel is open.
    Q_INVOKABLE static bool speedHighlighted(double currentSpeed, bool panelOpen)
    {
        return currentSpeed != 1.0 || panelOpen;
    }

    Q_INVOKABLE static bool offRowActive(bool subsOff) { return subsOff; }
    Q_INVOKABLE static bool embeddedRowActive(bool subsOff, int activeEmbeddedId, int optionId);
    // An outside subtitle is the current one unless subtitles are off or a file track of the
    // own engine is shown.
    Q_INVOKABLE static bool externalRowActive(bool subsOff, const QString& activeSubId, const QString& candidateId,
                                              bool ownEngine, int activeEmbeddedId);
    // The candidate's title, else its service's display name.
    Q_INVOKABLE static QString candidateLabel(const QString& title, const QString& source);
    Q_INVOKABLE static bool speedRowActive(double speed, double currentSpeed);

    // The statistics' engine line: the own engine's backend label (or "BrisenEngine"), else
    // the system player's name.
    Q_INVOKABLE static QString engineLabel(bool ownEngine, const QString& backendLabel);
    // The active row's "displayLabel" of a list of sources, or "—" without an active source.
    Q_INVOKABLE static QString sourceLabel(const vezl::ListModelBase* sources, int activeIndex);
};

} // namespace vezl
