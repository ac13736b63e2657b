/*
 * Implements the live-TV screen over the application environment. setApp connects to the
 * installed-addon and favourite changes, then starts the LiveTVModel once an M3U list is enabled;
 * startModel passes the enabled list URLs to the repository and spawns the first load.
 * refreshRails rebuilds the rail rows with the favourites first, reusing each rail's channel list
 * object by key, and refreshResults mirrors the search results into m_results. Each play action
 * copies the chosen list into the zapping session, then emits routeChosen with the channel's live
 * route.
 */
#include "app/Screens/LiveTV/LiveTVScreenModel.h"

#include "app/App/AppEnvironment.h"
#include "platform/Dispatch/Spawn.h"

#include <QStringList>

#include <algorithm>

namespace vezl {

LiveTVScreenModel::LiveTVScreenModel(QObject* parent)
    : QObject(parent)
    , m_rails(std::make_unique<RowListModel<RailRow>>(
          std::vector<RowListModel<RailRow>::Role>{
              {"key", [](const RailRow& r) { return QVariant(r.key); }},
              {"title", [](const RailRow& r) { return QVariant(r.title); }},
              {"channels", [](const RailRow& r) { return QVariant::fromValue<QObject*>(r.channels); }},
          },
          [](const RailRow& r) { return r.key; }))
    , m_results(std::make_unique<ChannelList>())
{
}

// Cancels the spawned first load if it is still running.
LiveTVScreenModel::~LiveTVScreenModel() { m_appearance.cancel(); }

void LiveTVScreenModel::setApp(VezlApp* app)
{
    if (m_app == app) return;
    m_app = app;
    Q_EMIT appChanged();
    if (!app) return;
    AppEnvironment* env = app->env();
    connect(&env->prefs(), &PrefsStore::installedAddonsChanged, this, &LiveTVScreenModel::addonsChanged);
    // The favourites rail is the first row, so each change rebuilds the rails and bumps the
    // revision the star badges bind to.
    connect(&env->liveFavorites(), &LiveFavoritesRepository::entriesChanged, this, [this] {
        ++m_favoritesRevision;
        refreshRails();
        Q_EMIT favoritesChanged();
    });
    // Recorded before starting, so addonsChanged reacts only to the move from no enabled list to
    // some.
    m_hadEnabledLists = hasEnabledLists();
    refreshRails();
    if (m_hadEnabledLists) startModel();
    Q_EMIT stateChanged();
}

bool LiveTVScreenModel::hasEnabledLists() const
{
    return m_app && !m_app->env()->prefs().enabledAddons(StreamAddon::Kind::m3u).empty();
}

void LiveTVScreenModel::addonsChanged()
{
    const bool enabled = hasEnabledLists();
    // Only that move starts the model; disabling every list keeps it, and state reports
    // addonNeeded through hasEnabledLists.
    const bool becameEnabled = enabled && !m_hadEnabledLists;
    m_hadEnabledLists = enabled;
    if (becameEnabled && !m_model) startModel();
    Q_EMIT stateChanged();
}

void LiveTVScreenModel::startModel()
{
    // The scheduler is dereferenced here, so setScheduler must come before setApp to take effect.
    m_model = std::make_unique<LiveTVModel>(m_app->env()->iptv(), *m_scheduler);
    LiveTVModel* model = m_model.get();
    connect(model, &LiveTVModel::railsChanged, this, [this] {
        refreshRails();
        Q_EMIT stateChanged();
    });
    connect(model, &LiveTVModel::loadFailedChanged, this, &LiveTVScreenModel::stateChanged);
    connect(model, &LiveTVModel::queryChanged, this, &LiveTVScreenModel::queryChanged);
    connect(model, &LiveTVModel::searchingChanged, this, &LiveTVScreenModel::searchingChanged);
    connect(model, &LiveTVModel::searchResultsChanged, this, &LiveTVScreenModel::refreshResults);

    QStringList sources;
    // The addresses go to the repository in enabledAddons order, before the load that uses them.
    for (const StreamAddon& addon : m_app->env()->prefs().enabledAddons(StreamAddon::Kind::m3u)) sources << addon.url;
    m_app->env()->iptv().setUserSources(sources);
    // The weak pointer keeps the task from touching a destroyed model; its handle is kept in
    // m_appearance so the destructor can cancel it.
    QPointer<LiveTVModel> weak(model);
    m_appearance = plat::spawn([weak]() -> QCoro::Task<> {
        if (weak) co_await weak->load(false);
    });
}

QString LiveTVScreenModel::state() const
{
    // Checked in order: rails already held give browsing even when a later forced reload failed.
    if (!hasEnabledLists()) return QStringLiteral("addonNeeded");
    if (!m_model) return QStringLiteral("waiting");
    if (m_model->rails() && !m_model->rails()->empty()) return QStringLiteral("browsing");
    if (m_model->loadFailed()) return QStringLiteral("failed");
    return QStringLiteral("loading");
}

QString LiveTVScreenModel::query() const { return m_model ? m_model->query() : QString(); }

void LiveTVScreenModel::setQuery(const QString& query)
{
    if (m_model) m_model->setQuery(query);
}

void LiveTVScreenModel::retry()
{
    QPointer<LiveTVModel> weak(m_model.get());
    if (!weak) return;
    // Not tied to the screen: the model may go first, and then nothing is touched.
    plat::spawn([weak]() -> QCoro::Task<> {
        if (weak) co_await weak->load(true);
    });
}

void LiveTVScreenModel::refreshRails()
{
    std::vector<RailRow> rows;
    // Lists are reused by key so a QML view bound to a rail keeps the same object across
    // refreshes; lists whose key is gone are dropped when m_railChannels is replaced below.
    std::map<QString, std::unique_ptr<ChannelList>> kept;
    auto add = [&](const QString& key, const QString& title, std::vector<LiveChannel> channels) {
        auto it = m_railChannels.find(key);
        std::unique_ptr<ChannelList> list =
            it != m_railChannels.end() ? std::move(it->second) : std::make_unique<ChannelList>();
        list->setChannels(std::move(channels));
        rows.push_back({key, title, list.get()});
        kept[key] = std::move(list);
    };
    if (m_app) {
        std::vector<LiveChannel> favorites = m_app->env()->liveFavorites().channels();
        if (!favorites.empty()) add(QString::fromUtf8(favoritesKey), QString::fromUtf8(favoritesTitle), std::move(favorites));
    }
    if (m_model && m_model->rails()) {
        // A rail's key is "rail:" plus its title, for example "rail:News".
        for (const LiveRail& rail : *m_model->rails()) add(QStringLiteral("rail:") + rail.title, rail.title, rail.channels);
    }
    m_rails->setRows(std::move(rows));
    // Channel lists of rails that went stay alive until here, after the views let go of them.
    m_railChannels = std::move(kept);
}

void LiveTVScreenModel::refreshResults()
{
    // Without a model the results list is emptied.
    m_results->setChannels(m_model ? m_model->searchResults() : std::vector<LiveChannel>{});
}

ListModelBase* LiveTVScreenModel::channelsOf(int railRow) const
{
    if (railRow < 0 || railRow >= m_rails->count()) return nullptr;
    return m_rails->rows()[std::size_t(railRow)].channels;
}

const std::vector<LiveChannel>* LiveTVScreenModel::channelsAt(int railRow) const
{
    if (railRow < 0 || railRow >= m_rails->count()) return nullptr;
    return &m_rails->rows()[std::size_t(railRow)].channels->channels();
}

bool LiveTVScreenModel::isFavorite(const QString& channelId) const
{
    return m_app && m_app->env()->liveFavorites().isFavorite(channelId);
}

bool LiveTVScreenModel::isFavoriteAt(int railRow, int index) const
{
    // A negative row means the search results; otherwise the rail's list, null out of range.
    const std::vector<LiveChannel>* list = railRow < 0 ? (m_model ? &m_model->searchResults() : nullptr) : channelsAt(railRow);
    if (!list || index < 0 || index >= int(list->size())) return false;
    return isFavorite((*list)[std::size_t(index)].id);
}

void LiveTVScreenModel::playFromRail(int railRow, int index)
{
    const auto* list = channelsAt(railRow);
    if (!list || index < 0 || index >= int(list->size())) return;
    // The list is copied first: filling the session can change the rails under it.
    const std::vector<LiveChannel> channels = *list;
    play(channels, channels[std::size_t(index)]);
}

void LiveTVScreenModel::playResult(int index)
{
    if (!m_model) return;
    // Copied for the same reason as in playFromRail.
    const std::vector<LiveChannel> channels = m_model->searchResults();
    if (index < 0 || index >= int(channels.size())) return;
    play(channels, channels[std::size_t(index)]);
}

void LiveTVScreenModel::toggleFavoriteInRail(int railRow, int index)
{
    const auto* list = channelsAt(railRow);
    if (!m_app || !list || index < 0 || index >= int(list->size())) return;
    // Copied because toggling fires entriesChanged, which rebuilds the rails and can invalidate
    // the list's elements.
    const LiveChannel channel = (*list)[std::size_t(index)];
    m_app->env()->liveFavorites().toggle(channel);
}

void LiveTVScreenModel::toggleFavoriteResult(int index)
{
    if (!m_app || !m_model || index < 0 || index >= int(m_model->searchResults().size())) return;
    const LiveChannel channel = m_model->searchResults()[std::size_t(index)];
    m_app->env()->liveFavorites().toggle(channel);
}

void LiveTVScreenModel::play(const std::vector<LiveChannel>& list, const LiveChannel& channel)
{
    if (!m_app) return;
    LiveChannelSession& session = m_app->env()->liveSession();
    // Found by LiveChannel equality; a channel not in the list starts the session at 0.
    const auto found = std::find(list.begin(), list.end(), channel);
    const int index = found == list.end() ? 0 : int(found - list.begin());
    session.setChannels(list);
    // setIndex is called only when the position differs.
    if (session.index() != index) session.setIndex(index);
    Q_EMIT routeChosen(QVariant::fromValue(routeOf(channel)));
}

PlayRoute LiveTVScreenModel::routeOf(const LiveChannel& channel)
{
    PlayRoute route;
    // A live channel goes out as a movie route with its stream as the direct URL, isLive set and
    // its logo as the poster.
    route.type = ContentType::movie;
    route.title = channel.name;
    route.posterUrl = channel.logoUrl;
    route.directUrl = channel.streamUrl;
    route.isLive = true;
    return route;
}

} // namespace vezl
