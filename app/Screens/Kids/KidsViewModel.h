#pragma once
// KidsViewModel: the kids catalogue. One category of the dubbed catalogue at a time, loaded
// page by page (pages count from 1) into `series`, unique by id; and a search whose results
// replace the list while the field holds text.
//
// Paging: loadNext() asks for the page after `page` unless a page is in flight or an empty page
// ended the category. An answer adds, in one pass, the entries whose id is not yet in the list
// (a repeat within the page too); an empty or failed page ends the paging until reload().
// reload() (a chip pressed) starts the current category over from page 1 at once: an answer
// still in flight for the list it replaced is dropped, never appended to the new list.
//
// Search: every change of the query cancels the pending search; a query of at least two
// user-perceived characters (spaces and tabs trimmed) is searched after a 300 ms pause, and an
// answer that arrives after a newer change is dropped. One character or none clears the results.
//
// Requests in flight hold nothing of the model: destroying it cancels them and nothing they
// return reaches it. Main thread.
#include "app/Data/Streaming/ArabicToonsResolver.h"
#include "app/Domain/DubbedCategory.h"
#include "app/Domain/DubbedSeries.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Scheduler.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace vezl {

class KidsViewModel : public QObject {
    Q_OBJECT
public:
    struct Environment {
        plat::Scheduler* scheduler = nullptr; // the search pause; the system's when null
        std::chrono::milliseconds searchPause{300};
    };

    explicit KidsViewModel(ArabicToonsResolver& resolver, QObject* parent = nullptr);
    KidsViewModel(ArabicToonsResolver& resolver, Environment environment, QObject* parent = nullptr);
    ~KidsViewModel() override;

    DubbedCategory category() const { return m_category; }
    const std::vector<DubbedSeries>& series() const { return m_series; }
    std::int64_t page() const { return m_page; }
    bool loading() const { return m_loading; }
    bool reachedEnd() const { return m_reachedEnd; }
    const QString& query() const { return m_query; }
    const std::vector<DubbedSeries>& searchResults() const { return m_searchResults; }
    bool searching() const { return m_searching; }
    // The query holds something besides spaces and tabs: the results show instead of the list.
    bool isSearching() const;

    // A chip: another category empties the list and loads its first page; the current one does
    // nothing. The search is left as it is.
    void selectCategory(DubbedCategory category);
    QCoro::Task<> reload();
    QCoro::Task<> loadNext();
    // The tile at `row` of what is shown came on screen: the last entry of the catalogue list
    // asks for the next page (search results never page).
    void itemAppeared(int row);

    // The field's text, as typed; schedules or clears the search.
    void setQuery(const QString& query);

Q_SIGNALS:
    void categoryChanged();
    void seriesChanged();
    void loadingChanged();
    void queryChanged();
    void searchResultsChanged();
    void searchingChanged();

private:
    void setLoading(bool loading);
    void setSearching(bool searching);

    ArabicToonsResolver& m_resolver;
    Environment m_environment;
    DubbedCategory m_category = DubbedCategory::cartoon;
    std::vector<DubbedSeries> m_series;
    std::int64_t m_page = 0;
    bool m_loading = false;
    bool m_reachedEnd = false;
    QString m_query;
    std::vector<DubbedSeries> m_searchResults;
    bool m_searching = false;
    // The list's generation: reload() starts a new one and cancels the page in flight for the old.
    std::uint64_t m_generation = 0;
    plat::CancelToken m_lifetime; // cancelled with the model; the tokens below are its children
    plat::CancelToken m_pageToken;
    plat::CancelToken m_searchToken;
};

} // namespace vezl
