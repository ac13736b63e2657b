#pragma once
// KidsCatalogueModel: the kids browse tab as the grid sees it. It makes the tab's KidsViewModel
// over the container's dubbed catalogue when the tab is first shown (start()) and loads page 1
// of cartoons; a tab shown again is a new model, so browsing starts over there.
//
// `items` is what the grid shows: the search results while the field holds more than spaces
// and tabs, else the catalogue list; rows keep their identity (the entry's id) across pages,
// so the grid keeps its scroll position while pages arrive. `state` says what fills the page
// when there are no rows: "loading" (before the first page, or while a page or a search is
// pending) or "empty". A tile that came on screen may ask for the next page (the view model
// decides); a chosen tile leaves through `chosen` as a DubbedSeries in a QVariant.
// Main thread; set `env` once.
#include "app/App/AppEnvironment.h"
#include "app/Screens/Kids/KidsViewModel.h"
#include "app/UI/RowListModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace vezl {

class KidsCatalogueModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::AppEnvironment* env READ env WRITE setEnv NOTIFY envChanged)
    // "cartoon" or "movies"; "" until start().
    Q_PROPERTY(QString category READ category NOTIFY categoryChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // Roles: slug, seriesId, title, kind ("series" or "movie"), posterUrl.
    Q_PROPERTY(vezl::ListModelBase* items READ items CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool searchingMode READ searchingMode NOTIFY stateChanged)
    // "loading" or "empty" (what shows without rows); "list" with rows.
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
public:
    explicit KidsCatalogueModel(QObject* parent = nullptr);
    ~KidsCatalogueModel() override;

    AppEnvironment* env() const { return m_env; }
    void setEnv(AppEnvironment* env);
    KidsViewModel* viewModel() const { return m_model.get(); }
    QString category() const;
    QString query() const;
    void setQuery(const QString& query);
    ListModelBase* items() const { return m_items.get(); }
    bool loading() const { return m_model && m_model->loading(); }
    bool searchingMode() const { return m_model && m_model->isSearching(); }
    QString state() const;

    // The first showing of the tab: the model and page 1 of cartoons; later calls do nothing.
    Q_INVOKABLE void start();
    // A chip; an unknown category or the current one does nothing.
    Q_INVOKABLE void chooseCategory(const QString& category);
    Q_INVOKABLE void itemAppeared(int row);
    Q_INVOKABLE void open(int row);

    // The rows of a tile grid of dubbed entries (also the kids list's), keyed by `key`.
    static std::unique_ptr<RowListModel<DubbedSeries>> makeRows(std::function<QString(const DubbedSeries&)> key);

Q_SIGNALS:
    void envChanged();
    void categoryChanged();
    void queryChanged();
    void stateChanged();
    void chosen(const QVariant& series);

private:
    void refreshItems();

    QPointer<AppEnvironment> m_env;
    std::unique_ptr<KidsViewModel> m_model;
    std::unique_ptr<RowListModel<DubbedSeries>> m_items;
};

} // namespace vezl
