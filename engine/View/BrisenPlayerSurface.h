#pragma once
// BrisenPlayerSurface: the QML item that shows an engine's video: a black backdrop with one
// VideoOutput, fed by a BrisenPlayerView that the item creates and binds to its engine once it
// is complete. The engine puts frames in and takes them out on its own when its backend
// changes. When the item goes, the view is emptied one main-thread turn later; the engine is
// not unbound (it drops the view when another is bound, or reads it as gone).
//
//   import Brisen
//   BrisenPlayerSurface { engine: theEngine; anchors.fill: parent }
#include "engine/View/BrisenPlayerView.h"

#include <QPointer>
#include <QQuickItem>

namespace brisen {

class BrisenPlayerSurface : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QObject* engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(QObject* view READ view CONSTANT)
public:
    explicit BrisenPlayerSurface(QQuickItem* parent = nullptr);
    ~BrisenPlayerSurface() override;

    // The engine: any object implementing VideoViewBinding; set once, before or after completion.
    QObject* engine() const { return m_engine; }
    void setEngine(QObject* engine);

    BrisenPlayerView* playerView() const { return m_view; }
    QObject* view() const { return m_view; }
    // The VideoOutput child (null until the item is complete).
    QQuickItem* videoOutput() const { return m_output; }

    // Registers the item as "BrisenPlayerSurface" in the QML module "Brisen" 1.0.
    static void registerQmlType();

Q_SIGNALS:
    void engineChanged();

protected:
    void componentComplete() override;

private:
    void buildContent();
    void applyFillMode();
    void bindToEngine();

    QPointer<QObject> m_engine;
    BrisenPlayerView* m_view; // deleted one turn after the item, see the destructor
    QQuickItem* m_output = nullptr;
    bool m_bound = false;
};

} // namespace brisen
