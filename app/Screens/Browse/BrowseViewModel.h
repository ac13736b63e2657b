#pragma once
// BrowseViewModel: the categories grid's data. apply() makes a choice current and loads its
// first page; loadMore() the next; the pages merge into one list without repeats (a title
// keeps its first place). randomPick() draws one title of the current choice for the surprise
// button: a random page of the first eight, page 1 when that one is empty.
//
// Guards, because the screen's chip clicks and appearing cards call in any order:
// - every apply() starts a new generation; a page that arrives for an older one changes
//   nothing (and leaves `loading` to the newer request);
// - one page request per generation is in flight: a burst of loadMore() calls makes one;
// - an empty or failed page ends paging until the next apply(); a page of titles already
//   listed still counts, so the next request asks for the page after it.
// apply() with the current choice and a non-empty list does nothing.
//
// Requests are cancelled when the model goes; nothing that returns after that reaches it.
// Main thread.
#include "app/Data/Tmdb/TmdbRepository.h"
#include "app/Screens/Browse/BrowseQuery.h"
#include "app/UI/CatalogueItemsModel.h"
#include "platform/Dispatch/CancelToken.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>

namespace vezl {

class BrowseViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The categories screen makes its browse model.")
    Q_PROPERTY(vezl::CatalogueItemsModel* items READ items CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    // A whole number drawn uniformly from [low, high]; the system's random source by default.
    using Draw = std::function<std::int64_t(std::int64_t low, std::int64_t high)>;

    explicit BrowseViewModel(TmdbRepository& tmdb, QObject* parent = nullptr);
    BrowseViewModel(TmdbRepository& tmdb, Draw draw, QObject* parent = nullptr);
    ~BrowseViewModel() override;

    QCoro::Task<> apply(BrowseQuery query);
    QCoro::Task<> loadMore();
    QCoro::Task<std::optional<ListItem>> randomPick();

    const BrowseQuery& query() const { return m_query; }
    CatalogueItemsModel* items() { return &m_items; }
    const std::vector<ListItem>& list() const { return m_items.items(); }
    bool loading() const { return m_loading; }

Q_SIGNALS:
    void loadingChanged();

private:
    QCoro::Task<> load(std::int64_t requested);
    QCoro::Task<std::vector<ListItem>> pageOrEmpty(DiscoverSpec spec, std::int64_t page);
    void setLoading(bool loading);

    TmdbRepository& m_tmdb;
    Draw m_draw;
    plat::CancelToken m_token;
    BrowseQuery m_query;
    CatalogueItemsModel m_items;
    bool m_loading = false;
    std::int64_t m_page = 0;
    bool m_exhausted = false;
    std::unordered_set<QString> m_seen;
    std::int64_t m_generation = 0;
    std::unordered_set<std::int64_t> m_fetching;
};

} // namespace vezl
