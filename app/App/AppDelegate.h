#pragma once
// AppDelegate: the application's side of the desktop session. It quits the application when
// its only window closes or a termination signal arrives, announces "vezl.willTerminate"
// synchronously before the application goes down (the player saves its position on it), and
// sets the main window up once it exists: its frame remembered between launches under
// "vezl.main" in the standard defaults, its title, and out of full screen when it comes back in
// full screen. Main thread.
#include "platform/Dispatch/NotificationCenter.h"
#include "platform/Storage/Defaults.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <optional>

class QWindow;
namespace plat {
class TerminationSignals;
}

namespace vezl {

class AppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kWillTerminate = "vezl.willTerminate";
    static constexpr const char* kFrameAutosaveName = "vezl.main";

    AppDelegate(plat::Defaults& defaults, plat::NotificationCenter& center, QObject* parent = nullptr);

    // Connects to the application's quit; call once, after the application object exists.
    void applicationDidFinishLaunching();
    // Posts "vezl.willTerminate"; observers run before this returns.
    void applicationWillTerminate();
    // Restores the remembered frame, sets the title and leaves full screen; the frame is
    // remembered again whenever the window is hidden or the application quits.
    void setUpWindow(QWindow* window);
    void saveFrame();

    // "x,y,width,height"; nothing for text of another form or an empty size.
    static std::optional<QRect> frameFromText(const QString& text);
    static QString frameToText(const QRect& frame);

private:
    plat::Defaults& m_defaults;
    plat::NotificationCenter& m_center;
    QPointer<QWindow> m_window;
    plat::TerminationSignals* m_signals = nullptr;
};

} // namespace vezl
