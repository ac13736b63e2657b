/*
 * Pages a discover query into one grid without repeats. apply() resets the paging state and bumps
 * the generation. load() then fetches the page after m_page through pageOrEmpty and appends only
 * ids not yet in m_seen. randomPick() fetches on its own and never touches the grid. The
 * generation counter and the m_fetching set together decide which arriving page may write state.
 */
#include "app/Screens/Browse/BrowseViewModel.h"

#include <QPointer>
#include <QRandomGenerator>

#include <utility>

namespace vezl {

namespace {
std::int64_t systemDraw(std::int64_t low, std::int64_t high)
{
    // bounded(n) yields 0..n-1, so n = high - low + 1 makes both ends reachable: a draw of (1, 8)
    // is 1 + [0, 7].
    return low + std::int64_t(QRandomGenerator::global()->bounded(quint64(high - low + 1)));
}
} // namespace

BrowseViewModel::BrowseViewModel(TmdbRepository& tmdb, QObject* parent)
    : BrowseViewModel(tmdb, systemDraw, parent)
{
}

BrowseViewModel::BrowseViewModel(TmdbRepository& tmdb, Draw draw, QObject* parent)
    : QObject(parent)
    , m_tmdb(tmdb)
    , m_draw(draw ? std::move(draw) : Draw(systemDraw))
{
}

BrowseViewModel::~BrowseViewModel() { m_token.cancel(); }

QCoro::Task<> BrowseViewModel::apply(BrowseQuery query)
{
    // A matching query with an empty list still reloads, so a repeat apply recovers a grid whose
    // first page came back empty or failed.
    if (query == m_query && m_items.count() > 0) co_return;
    m_query = std::move(query);
    ++m_generation;
    m_items.setItems({});
    m_page = 0;
    m_exhausted = false;
    m_seen.clear();
    co_await load(m_generation);
}

QCoro::Task<> BrowseViewModel::loadMore() { co_await load(m_generation); }

QCoro::Task<> BrowseViewModel::load(std::int64_t requested)
{
    // Keyed by generation, so a request still in flight for an old query does not block the first
    // page of a new one.
    if (requested != m_generation || m_exhausted || m_fetching.count(requested)) co_return;
    m_fetching.insert(requested);
    setLoading(true);
    const std::int64_t next = m_page + 1;
    QPointer<BrowseViewModel> self(this);
    std::vector<ListItem> page = co_await pageOrEmpty(m_query.spec(), next);
    // Checked before touching any member, because the coroutine can resume after the model is
    // destroyed.
    if (!self) co_return;
    m_fetching.erase(requested);
    // The stale generation's m_fetching entry is erased first so it does not linger once a newer
    // query has taken over.
    if (requested != m_generation) co_return;
    setLoading(false);
    if (page.empty()) {
        m_exhausted = true;
        co_return;
    }
    m_page = next;
    std::vector<ListItem> fresh;
    for (auto& item : page) {
        if (m_seen.insert(item.id()).second) fresh.push_back(std::move(item));
    }
    m_items.append(std::move(fresh));
}

QCoro::Task<std::optional<ListItem>> BrowseViewModel::randomPick()
{
    const DiscoverSpec spec = m_query.spec();
    const std::int64_t page = m_draw(1, 8);
    QPointer<BrowseViewModel> self(this);
    std::vector<ListItem> found = co_await pageOrEmpty(spec, page);
    if (!self) co_return std::nullopt;
    // The fallback runs only when the drawn page was beyond 1; an empty page 1 means the query has
    // nothing to offer.
    if (found.empty() && page > 1) {
        found = co_await pageOrEmpty(spec, 1);
        if (!self) co_return std::nullopt;
    }
    if (found.empty()) co_return std::nullopt;
    co_return found[std::size_t(m_draw(0, std::int64_t(found.size()) - 1))];
}

QCoro::Task<std::vector<ListItem>> BrowseViewModel::pageOrEmpty(DiscoverSpec spec, std::int64_t page)
{
    // A failed page is an empty one: the grid has no error state, paging just ends.
    try {
        co_return co_await m_tmdb.discover(std::move(spec), page, m_token);
    } catch (...) {
        co_return std::vector<ListItem>{};
    }
}

void BrowseViewModel::setLoading(bool loading)
{
    if (m_loading == loading) return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

} // namespace vezl
