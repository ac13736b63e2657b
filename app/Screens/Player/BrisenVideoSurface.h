#pragma once
// BrisenVideoSurface: shows an adapter's video view (a brisen::BrisenPlayerView, whatever feeds
// it) in QML: a black backdrop with one VideoOutput, sized to the item. It takes no input, so
// clicks, hovering and the cursor reach the controls laid over it.
//
// One view may be shown by several surfaces in turn (the player screen and the
// picture-in-picture panel): the surface that attached it last shows the frames. A surface
// attaches when it is complete, when its view changes and whenever `active` turns true; the
// player screen binds `active: !model.pipActive` so it takes the video back when the panel
// closes.
//
//   import Vezl.Player
//   BrisenVideoSurface { view: model.playerView; active: !model.pipActive; anchors.fill: parent }
//
// Main thread only.
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QVideoSink;

namespace brisen {
class BrisenPlayerView;
}

namespace vezl {

class BrisenVideoSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    explicit BrisenVideoSurface(QQuickItem* parent = nullptr);
    ~BrisenVideoSurface() override;

    QObject* view() const;
    void setView(QObject* view);
    bool active() const { return m_active; }
    void setActive(bool active);

    // Takes the view into this surface again (what `active` turning true does).
    Q_INVOKABLE void attach();
    // The VideoOutput's sink (null before completion); whether the view shows in it now.
    QVideoSink* videoSink() const;
    bool showsView() const;

Q_SIGNALS:
    void viewChanged();
    void activeChanged();

protected:
    void componentComplete() override;

private:
    void buildContent();
    void applyFillMode();
    void release();

    QPointer<brisen::BrisenPlayerView> m_view;
    QQuickItem* m_output = nullptr;
    bool m_active = true;
    QMetaObject::Connection m_fillConnection;
};

} // namespace vezl
