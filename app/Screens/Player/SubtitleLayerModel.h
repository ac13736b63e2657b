#pragma once
// SubtitleLayerModel: what the player screen's subtitle layer draws, decided from the player
// model (`player`) and its current adapter:
//   - nothing while subtitles are off, while the floating window shows the video (it draws its
//     own), or while there is no engine;
//   - the own engine's embedded cues, text and pictures, while it shows an embedded track (a
//     downloaded subtitle that is also set is then not drawn);
//   - otherwise the downloaded subtitle in use, when there is one.
// Both overlays are timed by the engine's subtitle clock and moved by the player's delay; the
// text sits higher while the chrome shows.
//
// Main thread only; it follows every value it reads through its change signal, and the adapter
// the player holds as it changes.
#include "app/Data/Subs/BitmapSubtitleCue.h"
#include "app/Data/Subs/SubtitleCue.h"
#include "app/Player/PlaybackEngine.h"
#include "app/Player/PlayerModel.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vezl {

class SubtitleLayerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::PlayerModel* player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(bool chromeVisible READ chromeVisible WRITE setChromeVisible NOTIFY chromeVisibleChanged)
    Q_PROPERTY(Shown shown READ shown NOTIFY layerChanged)
    Q_PROPERTY(bool showsText READ showsText NOTIFY layerChanged)
    Q_PROPERTY(bool showsPictures READ showsPictures NOTIFY layerChanged)
    // A QList<SubtitleCue>; empty while no text is drawn.
    Q_PROPERTY(QVariant textCues READ textCues NOTIFY layerChanged)
    // A QList<BitmapSubtitleCue>; empty while no pictures are drawn.
    Q_PROPERTY(QVariant pictureCues READ pictureCues NOTIFY layerChanged)
    Q_PROPERTY(double positionMs READ positionMs NOTIFY positionMsChanged)
    Q_PROPERTY(double offsetMs READ offsetMs NOTIFY offsetMsChanged)
    Q_PROPERTY(double bottomInset READ bottomInset NOTIFY chromeVisibleChanged)
public:
    enum class Shown { None, Embedded, External };
    Q_ENUM(Shown)

    static constexpr double kInsetWithChrome = 150;
    static constexpr double kInsetWithoutChrome = 90;

    explicit SubtitleLayerModel(QObject* parent = nullptr);
    ~SubtitleLayerModel() override;

    PlayerModel* player() const { return m_player; }
    void setPlayer(PlayerModel* player);
    bool chromeVisible() const { return m_chromeVisible; }
    void setChromeVisible(bool visible);

    Shown shown() const { return m_shown; }
    bool showsText() const { return m_shown != Shown::None; }
    bool showsPictures() const { return m_shown == Shown::Embedded; }
    QVariant textCues() const { return QVariant::fromValue(m_textCues); }
    QVariant pictureCues() const { return QVariant::fromValue(m_pictureCues); }
    const QList<SubtitleCue>& textCueList() const { return m_textCues; }
    const QList<BitmapSubtitleCue>& pictureCueList() const { return m_pictureCues; }
    double positionMs() const { return m_positionMs; }
    double offsetMs() const { return m_offsetMs; }
    double bottomInset() const { return m_chromeVisible ? kInsetWithChrome : kInsetWithoutChrome; }

Q_SIGNALS:
    void playerChanged();
    void chromeVisibleChanged();
    void layerChanged();
    void positionMsChanged();
    void offsetMsChanged();

private:
    void refresh();
    void refreshEngine();
    void refreshPosition();
    void refreshOffset();
    Shown decide(const PlaybackEngine* engine) const;

    QPointer<PlayerModel> m_player;
    QPointer<PlaybackEngine> m_engine;
    std::vector<QMetaObject::Connection> m_playerConnections;
    std::vector<QMetaObject::Connection> m_engineConnections;
    bool m_chromeVisible = true;
    Shown m_shown = Shown::None;
    QList<SubtitleCue> m_textCues;
    QList<BitmapSubtitleCue> m_pictureCues;
    double m_positionMs = 0;
    double m_offsetMs = 0;
};

} // namespace vezl
