#pragma once
// LiveTVScreenModel: the live-TV section over the application's channel lists: which state the
// screen shows, the rails it lists (the favourites first, then the curated rails), the search
// results, the favourite marks, and what choosing a channel does.
//
// States: "addonNeeded" while no M3U channel list is enabled; "waiting" until the channel model
// exists; then "loading", "failed" or "browsing" as its rails and last load say. The channel
// model is made, the repository given the enabled lists' addresses (in stored order) and the
// rails loaded once the application is set with a list enabled, or as soon as the set of
// enabled lists becomes non-empty while the screen is up (so a list enabled from elsewhere never
// leaves the screen waiting).
//
// Choosing a channel fills the zapping session with the list the tile belongs to (a rail, the
// favourites, or the results as they are at that moment) and its position in it, then hands
// the channel's live route out through `routeChosen` (a PlayRoute in a QVariant).
// Main thread. Set `app` once, before use.
#include "app/App/VezlApp.h"
#include "app/Screens/LiveTV/LiveChannelsModel.h"
#include "app/Screens/LiveTV/LiveTVModel.h"
#include "app/UI/RowListModel.h"
#include "app/Domain/Routes.h"

#include "platform/Dispatch/TaskHandle.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <vector>

namespace vezl {

class LiveTVScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::VezlApp* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    // The search field's text (written by the field and the clear button).
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    // The results area replaces the rails: the trimmed query has two characters or more.
    Q_PROPERTY(bool showingResults READ showingResults NOTIFY queryChanged)
    // Rows: key, title, channels (a list of channels with roles channelId, name, logoUrl).
    Q_PROPERTY(vezl::ListModelBase* rails READ rails CONSTANT)
    Q_PROPERTY(vezl::ListModelBase* results READ results CONSTANT)
    // Bumped whenever the favourites change, for the star badges' bindings.
    Q_PROPERTY(int favoritesRevision READ favoritesRevision NOTIFY favoritesChanged)
public:
    static constexpr const char* favoritesTitle = "المفضلة";
    static constexpr const char* favoritesKey = "favorites";

    explicit LiveTVScreenModel(QObject* parent = nullptr);
    ~LiveTVScreenModel() override;

    VezlApp* app() const { return m_app; }
    void setApp(VezlApp* app);
    // Tests run the search debounce on a fake scheduler; set before the app.
    void setScheduler(plat::Scheduler& scheduler) { m_scheduler = &scheduler; }

    QString state() const;
    LiveTVModel* model() const { return m_model.get(); }
    QString query() const;
    void setQuery(const QString& query);
    bool searching() const { return m_model && m_model->searching(); }
    bool showingResults() const { return LiveTVModel::isSearchable(query()); }
    ListModelBase* rails() const { return m_rails.get(); }
    ListModelBase* results() const { return m_results.get(); }
    // The channels of a rail row; null out of range.
    ListModelBase* channelsOf(int railRow) const;
    int favoritesRevision() const { return m_favoritesRevision; }

    Q_INVOKABLE bool isFavorite(const QString& channelId) const;
    // The same for a rail's tile, or a result's when `railRow` is -1.
    Q_INVOKABLE bool isFavoriteAt(int railRow, int index) const;
    // A tile of a rail and of the results: plays it, or flips its favourite mark.
    Q_INVOKABLE void playFromRail(int railRow, int index);
    Q_INVOKABLE void playResult(int index);
    Q_INVOKABLE void toggleFavoriteInRail(int railRow, int index);
    Q_INVOKABLE void toggleFavoriteResult(int index);
    // The failure state's retry: reloads with force.
    Q_INVOKABLE void retry();

    // Fills the zapping session with `list` and the chosen channel's position in it (0 when it
    // is not there), then hands out its route.
    void play(const std::vector<LiveChannel>& list, const LiveChannel& channel);
    static PlayRoute routeOf(const LiveChannel& channel);

Q_SIGNALS:
    void appChanged();
    void stateChanged();
    void queryChanged();
    void searchingChanged();
    void favoritesChanged();
    void routeChosen(const QVariant& route);

private:
    struct RailRow {
        QString key;
        QString title;
        LiveChannelsModel* channels = nullptr;
    };
    using ChannelList = LiveChannelsModel;

    bool hasEnabledLists() const;
    void addonsChanged();
    void startModel();
    void refreshRails();
    void refreshResults();
    const std::vector<LiveChannel>* channelsAt(int railRow) const;

    QPointer<VezlApp> m_app;
    plat::Scheduler* m_scheduler = &plat::Scheduler::system();
    std::unique_ptr<LiveTVModel> m_model;
    std::unique_ptr<RowListModel<RailRow>> m_rails;
    std::unique_ptr<ChannelList> m_results;
    std::map<QString, std::unique_ptr<ChannelList>> m_railChannels; // by rail key
    int m_favoritesRevision = 0;
    bool m_hadEnabledLists = false;
    plat::TaskHandle m_appearance;
};

} // namespace vezl
