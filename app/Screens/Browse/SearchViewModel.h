#pragma once
// SearchViewModel: the search section. Each change of the typed query cancels the pending
// search; a query of two or more characters (trimmed; counted as a reader counts them, see
// SearchQuery) is asked of the catalogue 300 ms after the last change, on the injected
// scheduler. Results keep only titles with a poster address and replace the previous ones only
// when a search succeeds, so earlier results stay on screen meanwhile. Only the newest search
// writes the results, the failure text and `loading`: a superseded search that fails
// afterwards changes nothing. The search holds nothing of the model: destroying it cancels the
// request.
//
// Picking a result records the query as typed in the recent searches (the store trims it, drops
// a case-insensitive repeat and keeps ten) and hands the title out. Main thread; set `app`
// once.
#include "app/App/VezlApp.h"
#include "app/UI/CatalogueItemsModel.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Dispatch/TaskHandle.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace vezl {

class SearchViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::VezlApp* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // The query as typed (not trimmed) holds two characters or more: with no results and no
    // search pending, the section says nothing was found.
    Q_PROPERTY(bool queryLongEnough READ queryLongEnough NOTIFY queryChanged)
    Q_PROPERTY(vezl::CatalogueItemsModel* results READ results CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // "" after a success or before any failure.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
public:
    static const QString failureText; // "تعذّر البحث. حاول مرة أخرى."
    static constexpr std::chrono::milliseconds kDebounce{300};

    explicit SearchViewModel(QObject* parent = nullptr);
    ~SearchViewModel() override;

    VezlApp* app() const { return m_app; }
    void setApp(VezlApp* app);
    void setScheduler(plat::Scheduler& scheduler) { m_scheduler = &scheduler; }

    const QString& query() const { return m_query; }
    // The field's edit: stores the text and starts, replaces or clears the search.
    void setQuery(const QString& query);
    bool queryLongEnough() const;
    CatalogueItemsModel* results() { return &m_results; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

    // Starts, replaces or clears the search for the current query.
    Q_INVOKABLE void onQueryChange();
    // A result's click.
    Q_INVOKABLE void pick(int row);
    // A recent search's click: runs it again without reordering the list.
    Q_INVOKABLE void runRecent(const QString& query);

Q_SIGNALS:
    void appChanged();
    void queryChanged();
    void loadingChanged();
    void errorMessageChanged();
    void itemChosen(double tmdbId, const QString& type);

private:
    void setLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);

    QPointer<VezlApp> m_app;
    plat::Scheduler* m_scheduler = &plat::Scheduler::system();
    QString m_query;
    CatalogueItemsModel m_results;
    bool m_loading = false;
    std::optional<QString> m_errorMessage;
    plat::TaskHandle m_task;
};

} // namespace vezl
