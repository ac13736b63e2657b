#pragma once
// LiveTVModel: the channel rails of the live-TV screen, the state of their last load, and the
// channel search with its debounce. Every data operation is a call on the shared IPTV
// repository; the model downloads and parses nothing itself.
//
// Load: a model that holds rails answers a load without force from them, without asking the
// repository; a load that throws, or whose playlist gives no rails, sets `loadFailed` and keeps
// whatever rails were there. Loads are never cancelled.
// Search: each change of `query` cancels the running search; a query of at least two
// user-perceived characters (trimmed of spaces and tabs) starts a new one that waits `debounce`
// (300 ms) on the injected scheduler, then asks the repository; a cancelled search stores
// nothing. A shorter query empties the results at once.
// Main thread; `repository` and `scheduler` must outlive the model.
#include "app/Data/LiveTV/IPTVRepository.h"
#include "app/Data/LiveTV/LiveChannel.h"
#include "app/Data/LiveTV/LiveRail.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Dispatch/TaskHandle.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <vector>

namespace vezl {

class LiveTVModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadFailedChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
public:
    static constexpr std::chrono::milliseconds debounce{300};

    explicit LiveTVModel(IPTVRepository& repository, plat::Scheduler& scheduler = plat::Scheduler::system(),
                         QObject* parent = nullptr);
    ~LiveTVModel() override;

    // Nothing before a first load; an empty list when the last successful load gave no rails.
    const std::optional<std::vector<LiveRail>>& rails() const { return m_rails; }
    bool loadFailed() const { return m_loadFailed; }
    const QString& query() const { return m_query; }
    // Stores the text, then restarts the search for it (also when it did not change).
    void setQuery(const QString& query);
    const std::vector<LiveChannel>& searchResults() const { return m_searchResults; }
    bool searching() const { return m_searching; }

    QCoro::Task<> load(bool forceReload);

    // Whether a query starts a search: at least two characters once spaces and tabs are
    // trimmed (SearchQuery).
    static bool isSearchable(const QString& query);

Q_SIGNALS:
    void railsChanged();
    void loadFailedChanged();
    void queryChanged();
    void searchResultsChanged();
    void searchingChanged();

private:
    void restartSearch();
    void setRails(std::vector<LiveRail> rails);
    void setLoadFailed(bool failed);
    void setSearchResults(std::vector<LiveChannel> results);
    void setSearching(bool searching);

    IPTVRepository& m_repository;
    plat::Scheduler& m_scheduler;
    std::optional<std::vector<LiveRail>> m_rails;
    bool m_loadFailed = false;
    QString m_query;
    std::vector<LiveChannel> m_searchResults;
    bool m_searching = false;
    plat::TaskHandle m_searchTask;
};

} // namespace vezl
