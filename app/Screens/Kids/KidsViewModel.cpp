/*
 * Implements the kids catalogue model. selectCategory and itemAppeared spawn detached tasks that
 * reach reload or loadNext through a QPointer, so a destroyed model is skipped. reload bumps
 * m_generation and swaps m_pageToken for a fresh child of m_lifetime before it clears the list;
 * loadNext captures both, so a late answer is discarded. setQuery swaps m_searchToken the same
 * way, then a spawned task sleeps for the configured pause and asks the resolver. The destructor
 * cancels m_lifetime, the parent of both tokens.
 */
#include "app/Screens/Kids/KidsViewModel.h"

#include "app/UI/SearchQuery.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"

#include <QPointer>
#include <QSet>

#include <utility>

namespace vezl {

KidsViewModel::KidsViewModel(ArabicToonsResolver& resolver, QObject* parent)
    : KidsViewModel(resolver, Environment{}, parent)
{
}

KidsViewModel::KidsViewModel(ArabicToonsResolver& resolver, Environment environment, QObject* parent)
    : QObject(parent)
    , m_resolver(resolver)
    , m_environment(environment)
    , m_pageToken(m_lifetime.child())
    , m_searchToken(m_lifetime.child())
{
    // Environment{} leaves the scheduler null, so the one-argument constructor always ends up on
    // the system scheduler; only a caller passing its own Environment can inject another.
    if (!m_environment.scheduler) m_environment.scheduler = &plat::Scheduler::system();
}

// Cancelling the lifetime token ends the paging and search work still waiting on tokens made from
// it.
KidsViewModel::~KidsViewModel() { m_lifetime.cancel(); }

bool KidsViewModel::isSearching() const { return !SearchQuery::trimBlanks(m_query).isEmpty(); }

void KidsViewModel::setLoading(bool loading)
{
    if (m_loading == loading) return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void KidsViewModel::setSearching(bool searching)
{
    if (m_searching == searching) return;
    m_searching = searching;
    Q_EMIT searchingChanged();
}

void KidsViewModel::selectCategory(DubbedCategory category)
{
    if (category == m_category) return;
    m_category = category;
    Q_EMIT categoryChanged();
    // The spawned task outlives this call; the QPointer reads null if the model is destroyed
    // before the task runs reload.
    QPointer<KidsViewModel> self(this);
    plat::spawn([self]() -> QCoro::Task<> {
        if (self) co_await self->reload();
    });
}

QCoro::Task<> KidsViewModel::reload()
{
    // A page still in flight belongs to the list being replaced (another category, most often):
    // it is cancelled, and should its answer come all the same, the generation drops it.
    ++m_generation;
    m_pageToken.cancel();
    m_pageToken = m_lifetime.child();
    // seriesChanged is emitted only when a non-empty list was emptied, so the first load of an
    // empty model sends no extra signal.
    const bool hadSeries = !m_series.empty();
    m_series.clear();
    m_page = 0;
    m_reachedEnd = false;
    // Clears the flag left by the cancelled page; without it the m_loading guard in loadNext below
    // would return at once and the new category would never load.
    setLoading(false);
    if (hadSeries) Q_EMIT seriesChanged();
    co_await loadNext();
}

QCoro::Task<> KidsViewModel::loadNext()
{
    if (m_loading || m_reachedEnd) co_return;
    setLoading(true);
    // Generation, page, category and token are copied before the await, because reload or
    // selectCategory may change the members while the request waits.
    const std::uint64_t generation = m_generation;
    const std::int64_t next = m_page + 1;
    const DubbedCategory category = m_category;
    const plat::CancelToken token = m_pageToken;
    QPointer<KidsViewModel> self(this);
    std::vector<DubbedSeries> answer;
    try {
        answer = co_await m_resolver.catalog(category, next, token);
    } catch (const plat::CancellationError&) {
        // Returns without touching state: the page token is cancelled only by reload, which has
        // already reset m_loading, or through the model's destruction.
        co_return;
    }
    // self is checked first, since m_generation is read through this. Example: generation 3 is
    // captured, a reload makes it 4, and the answer for 3 is dropped here.
    if (!self || token.isCancelled() || generation != m_generation) co_return;
    m_page = next;
    if (answer.empty()) {
        // The page number still advances on an empty page, and reachedEnd stops further loadNext
        // calls until reload.
        m_reachedEnd = true;
    } else {
        // Example: the list holds ids a and b; a page of b, c, c appends only c, once, since each
        // new id is added to the set as it goes.
        QSet<QString> seen;
        seen.reserve(qsizetype(m_series.size() + answer.size()));
        for (const DubbedSeries& s : m_series) seen.insert(s.id);
        bool added = false;
        for (DubbedSeries& s : answer) {
            if (seen.contains(s.id)) continue;
            seen.insert(s.id);
            m_series.push_back(std::move(s));
            added = true;
        }
        // A page made only of known ids emits nothing and does not end the paging: the next call
        // asks for the page after it.
        if (added) Q_EMIT seriesChanged();
    }
    setLoading(false);
}

void KidsViewModel::itemAppeared(int row)
{
    // Only the last row of the catalogue triggers paging. Example: with 20 entries, only row 19
    // asks for more.
    if (isSearching() || m_series.empty() || row != int(m_series.size()) - 1) return;
    QPointer<KidsViewModel> self(this);
    plat::spawn([self]() -> QCoro::Task<> {
        if (self) co_await self->loadNext();
    });
}

void KidsViewModel::setQuery(const QString& query)
{
    if (query != m_query) {
        m_query = query;
        Q_EMIT queryChanged();
    }
    // The token is replaced even when the text is unchanged, so setting the same query again
    // restarts the pause.
    m_searchToken.cancel();
    m_searchToken = m_lifetime.child();
    const QString trimmed = SearchQuery::trimBlanks(m_query);
    if (!SearchQuery::isLongEnough(trimmed)) {
        if (!m_searchResults.empty()) {
            m_searchResults.clear();
            Q_EMIT searchResultsChanged();
        }
        setSearching(false);
        return;
    }
    setSearching(true);
    QPointer<KidsViewModel> self(this);
    // The task captures copies of the query, token, pause and scheduler, so it reads no model
    // field before the pause ends; a false result from the sleep ends it.
    plat::spawn([self, trimmed, token = m_searchToken, pause = m_environment.searchPause,
                 scheduler = m_environment.scheduler]() -> QCoro::Task<> {
        if (!co_await plat::sleep(pause, token, *scheduler) || !self) co_return;
        std::vector<DubbedSeries> results;
        try {
            results = co_await self->m_resolver.search(trimmed, token);
        } catch (const plat::CancellationError&) {
            co_return;
        }
        // A newer setQuery has cancelled this token, so stale results never overwrite the newer
        // ones; the searching flag is then left to that newer call.
        if (!self || token.isCancelled()) co_return;
        self->m_searchResults = std::move(results);
        Q_EMIT self->searchResultsChanged();
        self->setSearching(false);
    });
}

} // namespace vezl
