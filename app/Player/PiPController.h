#pragma once
// PiPController: the one owner of the picture-in-picture panel, a small frameless window that
// stays above the others and shows the running video (through the same frame hub, re-attached
// to the panel's own output) with its text subtitles. While it is up the player screen shows a
// placeholder (it reads `active`); when it closes the screen takes the video back.
//
// The panel opens 480 x 270 at the bottom right of the primary screen's available area
// (20 px from the right edge, 40 px above the bottom, in Qt's coordinates where y grows
// downwards), keeps 16:9, is at least 320 x 180, and takes no focus. present() while it is up
// changes nothing; hide() without it does nothing.
//
// The panel's window is made from a component the page that shows the player hands in (the
// player screens' `PiPWindow`): a Window taking `pipModel` (PiPModel) and `playerView` (the
// engine's view). Without one present() opens nothing.
//
// Main thread only. `shared()` is the program's one controller; tests make their own.
#include "app/Player/PiPModel.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>

#include <functional>

class QQmlComponent;

namespace brisen {
class BrisenPlayerView;
}

namespace vezl {

class PiPController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(vezl::PiPModel* model READ model CONSTANT)
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 270;
    static constexpr int kMinWidth = 320;
    static constexpr int kMinHeight = 180;
    static constexpr int kRightInset = 20;
    static constexpr int kBottomInset = 40;

    explicit PiPController(QQmlComponent* window = nullptr, QObject* parent = nullptr);
    ~PiPController() override;

    static PiPController& shared();
    // What the panel's next window is made from; an open panel stays as it is.
    void setWindow(QQmlComponent* window);

    bool active() const { return m_active; }
    PiPModel* model() const { return m_model; }
    // The open panel's window (null while closed).
    QQuickWindow* window() const { return m_window; }

    void present(brisen::BrisenPlayerView* view, std::function<void()> onTap, std::function<void()> onClose);
    void hide();

    // Where the panel opens on a screen whose available area is `available`.
    static QRect initialGeometry(const QRect& available);

Q_SIGNALS:
    void activeChanged();

private:
    QPointer<QQmlComponent> m_windowComponent;
    PiPModel* m_model;
    QPointer<QQuickWindow> m_window;
    bool m_active = false;
};

} // namespace vezl
