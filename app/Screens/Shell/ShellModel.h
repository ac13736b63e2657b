#pragma once
// ShellModel: the main shell of a profile that is not a kids profile: one page per section
// under a fixed top bar, title pages pushed over it, the play decision for catalogue titles
// and the paste-a-link sheet. Its navigation state is the application's navigator, so the
// menu commands and the root move it too.
//
// - A section change from anywhere (a tab, a menu command, the root) empties the path.
// - A raised paste-a-link request opens a fresh sheet (a new identity each time) and is
//   lowered again at once; a request raised before the shell existed is taken when it starts.
// - Play decision: with an enabled Stremio add-on, or for a route with a direct address, the
//   route plays over the shell; otherwise a route with a TMDB id opens its title page;
//   otherwise nothing happens.
// Main thread. Set `app` once, before use.
#include "app/App/VezlApp.h"
#include "app/Screens/Home/HomeViewModel.h"
#include "platform/Dispatch/TaskHandle.h"
#include "app/Domain/ListItem.h"
#include "app/Domain/Routes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class ShellModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::VezlApp* app READ app WRITE setApp NOTIFY appChanged)
    // The identity of the paste-a-link sheet being shown; empty while none is.
    Q_PROPERTY(QString resolvePrompt READ resolvePrompt NOTIFY resolvePromptChanged)
    // The section whose tab is under the pointer ("" when none).
    Q_PROPERTY(QString hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    // The shell's one home feed, made and loaded once when the application is set.
    Q_PROPERTY(vezl::HomeViewModel* home READ home NOTIFY appChanged)
public:
    explicit ShellModel(QObject* parent = nullptr);
    ~ShellModel() override;

    HomeViewModel* home() const { return m_home.get(); }

    VezlApp* app() const { return m_app; }
    void setApp(VezlApp* app);

    const QString& resolvePrompt() const { return m_resolvePrompt; }
    const QString& hovered() const { return m_hovered; }
    void setHovered(const QString& section);
    // The pointer left the tab of `section`: the hover clears only when it is that tab's.
    Q_INVOKABLE void leaveTab(const QString& section);

    // A tab's action: that section, with no pages (so the active tab pops every page).
    Q_INVOKABLE void selectTab(const QString& section);
    // Pushes a catalogue title's page.
    void open(const ListItem& item);
    void openById(std::int64_t tmdbId, ContentType type);
    Q_INVOKABLE void openById(double tmdbId, const QString& type);
    void play(const PlayRoute& route);
    // A route a screen chose, carried through QML as it came (a PlayRoute in a QVariant);
    // anything else is ignored.
    Q_INVOKABLE void playRoute(const QVariant& route);
    // A continue-watching card: plays the entry stored under `key` (its route, see the home
    // screen); nothing when no entry is stored under it.
    Q_INVOKABLE void resume(const QString& key);

    // The sheet's play action: the link plays as a direct target and the sheet closes.
    Q_INVOKABLE void playLink(const QUrl& url);
    // The sheet's cancel and Escape.
    Q_INVOKABLE void dismissResolveSheet();

Q_SIGNALS:
    void appChanged();
    void resolvePromptChanged();
    void hoveredChanged();

private:
    void takeResolveRequest();
    void setResolvePrompt(const QString& prompt);

    QPointer<VezlApp> m_app;
    QString m_resolvePrompt;
    QString m_hovered;
    std::unique_ptr<HomeViewModel> m_home;
    plat::TaskHandle m_homeLoad;
};

} // namespace vezl
