/*
 * Implements the live-TV rails, their load state and the debounced channel search. load returns at
 * once when rails are already held and no force is asked; otherwise it awaits the repository and
 * stores the rails or marks the failure. setQuery always calls restartSearch, which cancels the
 * task kept in m_searchTask and spawns a new one that sets searching, sleeps for the debounce,
 * searches and stores the results. Every await is followed by a QPointer check before members are
 * touched.
 */
#include "app/Screens/LiveTV/LiveTVModel.h"

#include "app/UI/SearchQuery.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace vezl {

LiveTVModel::LiveTVModel(IPTVRepository& repository, plat::Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_repository(repository)
    , m_scheduler(scheduler)
{
}

// Cancelling the handle lets a pending search see its token cancelled and return without touching
// the model.
LiveTVModel::~LiveTVModel() { m_searchTask.cancel(); }

bool LiveTVModel::isSearchable(const QString& query)
{
    return SearchQuery::isLongEnough(SearchQuery::trimBlanks(query));
}

void LiveTVModel::setQuery(const QString& query)
{
    if (m_query != query) {
        m_query = query;
        Q_EMIT queryChanged();
    }
    restartSearch();
}

void LiveTVModel::restartSearch()
{
    const QString trimmed = SearchQuery::trimBlanks(m_query);
    m_searchTask.cancel();
    m_searchTask = {};
    // A short query clears the results and the searching flag at once, with no task left running.
    if (!isSearchable(trimmed)) {
        setSearchResults({});
        setSearching(false);
        return;
    }
    QPointer<LiveTVModel> self(this);
    // The handle kept in m_searchTask is what restartSearch and the destructor cancel; the task
    // checks its token and self after each await.
    m_searchTask = plat::spawn([self, trimmed](plat::CancelToken token) -> QCoro::Task<> {
        if (!self || token.isCancelled()) co_return;
        self->setSearching(true);
        IPTVRepository& repository = self->m_repository;
        co_await plat::sleep(debounce, token, self->m_scheduler);
        if (token.isCancelled() || !self) co_return;
        std::vector<LiveChannel> found = co_await repository.searchChannels(trimmed, token);
        if (token.isCancelled() || !self) co_return;
        self->setSearchResults(std::move(found));
        // A cancelled search leaves searching true; the search or short query that replaced it
        // resets the flag.
        self->setSearching(false);
    });
}

QCoro::Task<> LiveTVModel::load(bool forceReload)
{
    QPointer<LiveTVModel> self(this);
    // The failure flag is cleared on every call, including one answered from rails already held.
    setLoadFailed(false);
    if (!forceReload && m_rails && !m_rails->empty()) co_return;
    IPTVRepository& repository = m_repository;
    std::optional<std::vector<LiveRail>> loaded;
    try {
        loaded = co_await repository.loadRails(forceReload);
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    if (!loaded) {
        setLoadFailed(true);
        co_return;
    }
    // Read before the move. An empty playlist is stored as an empty rail list and still counts as
    // a failure.
    const bool empty = loaded->empty();
    setRails(std::move(*loaded));
    setLoadFailed(empty);
}

void LiveTVModel::setRails(std::vector<LiveRail> rails)
{
    // Equal rails emit nothing; the first load, with m_rails still empty, always emits.
    if (m_rails && *m_rails == rails) return;
    m_rails = std::move(rails);
    Q_EMIT railsChanged();
}

void LiveTVModel::setLoadFailed(bool failed)
{
    if (m_loadFailed == failed) return;
    m_loadFailed = failed;
    Q_EMIT loadFailedChanged();
}

void LiveTVModel::setSearchResults(std::vector<LiveChannel> results)
{
    if (m_searchResults == results) return;
    m_searchResults = std::move(results);
    Q_EMIT searchResultsChanged();
}

void LiveTVModel::setSearching(bool searching)
{
    if (m_searching == searching) return;
    m_searching = searching;
    Q_EMIT searchingChanged();
}

} // namespace vezl
