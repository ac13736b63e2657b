/*
 * Debounces typed queries into catalogue searches. setQuery() and runRecent() both lead to
 * onQueryChange(), which cancels the task in m_task. It then either clears the results or spawns a
 * task that sleeps kDebounce, searches, and writes only while its token is live. The task captures
 * the repository, the scheduler and a QPointer to the model, and checks them after each
 * suspension.
 */
#include "app/Screens/Browse/SearchViewModel.h"

#include "app/UI/SearchQuery.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"

namespace vezl {

const QString SearchViewModel::failureText = QStringLiteral("تعذّر البحث. حاول مرة أخرى.");

SearchViewModel::SearchViewModel(QObject* parent)
    : QObject(parent)
{
}

SearchViewModel::~SearchViewModel() { m_task.cancel(); }

void SearchViewModel::setApp(VezlApp* app)
{
    if (m_app == app) return;
    m_app = app;
    Q_EMIT appChanged();
}

void SearchViewModel::setQuery(const QString& query)
{
    if (m_query == query) return;
    m_query = query;
    Q_EMIT queryChanged();
    onQueryChange();
}

bool SearchViewModel::queryLongEnough() const { return SearchQuery::isLongEnough(m_query); }

void SearchViewModel::onQueryChange()
{
    m_task.cancel();
    const QString trimmed = m_query.trimmed();
    // A short query or a missing app clears the results at once and drops loading, even if a
    // search was pending.
    if (!SearchQuery::isLongEnough(trimmed) || !m_app) {
        m_task = {};
        m_results.setItems({});
        setLoading(false);
        return;
    }
    setLoading(true);
    QPointer<SearchViewModel> self(this);
    TmdbRepository* tmdb = &m_app->env()->tmdb();
    // The scheduler pointer is captured now, so a later setScheduler() affects only searches
    // started after it.
    plat::Scheduler* scheduler = m_scheduler;
    m_task = plat::spawn([self, tmdb, scheduler, trimmed](plat::CancelToken token) -> QCoro::Task<> {
        co_await plat::sleep(kDebounce, token, *scheduler);
        // Whatever the sleep returns, a cancelled token or a destroyed model ends the task here,
        // before any request is made.
        if (token.isCancelled() || !self) co_return;
        std::vector<ListItem> found;
        bool failed = false;
        try {
            found = co_await tmdb->searchSmart(trimmed, token);
        } catch (...) {
            failed = true;
        }
        // A superseded search leaves everything to the newer one, whether it succeeded or not.
        if (token.isCancelled() || !self) co_return;
        // A failure keeps the earlier results on screen and only sets the failure text.
        if (failed) {
            self->setErrorMessage(failureText);
            self->setLoading(false);
            co_return;
        }
        std::vector<ListItem> shown;
        for (auto& item : found) {
            // Titles without a poster address are dropped, so a search with hits can still show
            // none.
            if (item.posterUrl) shown.push_back(std::move(item));
        }
        self->m_results.setItems(std::move(shown));
        self->setErrorMessage(std::nullopt);
        self->setLoading(false);
    });
}

void SearchViewModel::pick(int row)
{
    const ListItem* item = m_results.at(row);
    if (!item) return;
    // The item is copied before the prefs store is called, so the emitted id and type do not
    // depend on the results row staying in place.
    const ListItem chosen = *item;
    if (m_app) m_app->env()->prefs().addRecentSearch(m_query);
    Q_EMIT itemChosen(double(chosen.tmdbId), toRaw(chosen.type));
}

void SearchViewModel::runRecent(const QString& query)
{
    // setQuery() returns early on equal text, so the search is restarted directly instead.
    if (m_query == query) {
        onQueryChange();
        return;
    }
    setQuery(query);
}

void SearchViewModel::setLoading(bool loading)
{
    if (m_loading == loading) return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void SearchViewModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message) return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

} // namespace vezl
