/*
 * Fakes for the two objects the subtitle layer reads: a player holding subtitle state and an
 * engine pointer, and the engines that pointer can hold. Each set() applies a test's change to the
 * fields and then emits a single changed signal, so several fields can change under one
 * notification. Position and engine have their own signals, matching their separate NOTIFY
 * properties. FakePlainEngine carries only a constant position and none of the embedded-track
 * properties.
 */
#pragma once
// A player model and an engine as the subtitle layer sees them: the values it reads, each with
// its change signal, settable by the test.
#include "app/Data/Subs/BitmapSubtitleCue.h"

#include <QObject>
#include <QVariant>
#include <QVariantList>

#include <functional>

namespace vezl::test {

class FakeSubtitleEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(int activeEmbeddedSubtitleId MEMBER activeEmbeddedSubtitleId NOTIFY changed)
    Q_PROPERTY(QVariantList embeddedTextCues MEMBER embeddedTextCues NOTIFY changed)
    Q_PROPERTY(QVariant embeddedBitmapCues MEMBER embeddedBitmapCues NOTIFY changed)
    Q_PROPERTY(qint64 subtitlePositionMs MEMBER subtitlePositionMs NOTIFY positionChanged)
public:
    int activeEmbeddedSubtitleId = -1;
    QVariantList embeddedTextCues;
    QVariant embeddedBitmapCues;
    qint64 subtitlePositionMs = 0;

    // The change runs before the signal, so handlers that read inside their slot already see the
    // new values.
    void set(std::function<void(FakeSubtitleEngine&)> change)
    {
        change(*this);
        Q_EMIT changed();
    }
    // Only positionChanged fires, so a position tick is not mistaken for a change of cues or
    // track.
    void setPosition(qint64 ms)
    {
        subtitlePositionMs = ms;
        Q_EMIT positionChanged();
    }

Q_SIGNALS:
    void changed();
    void positionChanged();
};

// The system player's adapter: no embedded tracks at all.
class FakePlainEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 subtitlePositionMs MEMBER subtitlePositionMs CONSTANT)
public:
    // CONSTANT with no notify signal: a reader gets 4000 once and is never told of a change.
    qint64 subtitlePositionMs = 4000;
};

class FakeSubtitlePlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool subsOff MEMBER subsOff NOTIFY changed)
    Q_PROPERTY(bool pipActive MEMBER pipActive NOTIFY changed)
    Q_PROPERTY(QObject* engine MEMBER engine NOTIFY engineChanged)
    Q_PROPERTY(bool hasResolvedSub MEMBER hasResolvedSub NOTIFY changed)
    Q_PROPERTY(QVariantList resolvedSubCues MEMBER resolvedSubCues NOTIFY changed)
    Q_PROPERTY(qint64 subtitleOffsetMs MEMBER subtitleOffsetMs NOTIFY changed)
public:
    bool subsOff = false;
    bool pipActive = false;
    QObject* engine = nullptr;
    bool hasResolvedSub = false;
    QVariantList resolvedSubCues;
    qint64 subtitleOffsetMs = 0;

    void set(std::function<void(FakeSubtitlePlayer&)> change)
    {
        change(*this);
        Q_EMIT changed();
    }
    // engineChanged is kept apart from changed, so a swap of engine can be told from a change of
    // subtitle state.
    void setEngine(QObject* e)
    {
        engine = e;
        Q_EMIT engineChanged();
    }

Q_SIGNALS:
    void changed();
    void engineChanged();
};

} // namespace vezl::test
