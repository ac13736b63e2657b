#pragma once
// DubbedDetailModel: the page of one series of the dubbed catalogue: its poster address, whether
// it is on the kids' dubbed list (and the toggle), and its episodes with the route of each.
//
// Episode section states: "loading" (no list yet, no failure), "failed" (no list received, the
// last load got none), "empty" and "list". load() runs when the page is shown and again on
// retry; a list already shown stays while a reload runs and when it fails.
//
// An episode's route always says `series`, whatever the page's kind, and carries the poster.
// Main thread. A load that ends after the page went touches nothing.
#include "app/App/AppEnvironment.h"
#include "app/Data/Streaming/DubbedEpisode.h"
#include "app/Domain/DubbedSeries.h"
#include "app/Domain/Routes.h"
#include "app/UI/RowListModel.h"
#include "platform/Dispatch/TaskHandle.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace vezl {

class DubbedDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::AppEnvironment* env READ env WRITE setEnv NOTIFY seriesChanged)
    // The series shown: its slug, id, title and kind ("series" or "movie").
    Q_PROPERTY(QString slug READ slug WRITE setSlug NOTIFY seriesChanged)
    Q_PROPERTY(QString seriesId READ seriesId WRITE setSeriesId NOTIFY seriesChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY seriesChanged)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY seriesChanged)
    Q_PROPERTY(QString posterUrl READ posterUrl NOTIFY seriesChanged)
    Q_PROPERTY(bool inList READ inList NOTIFY listChanged)
    Q_PROPERTY(QString state READ state NOTIFY episodesChanged)
    // Roles: number, label ("الحلقة 5").
    Q_PROPERTY(vezl::ListModelBase* episodes READ episodes CONSTANT)
public:
    explicit DubbedDetailModel(QObject* parent = nullptr);
    ~DubbedDetailModel() override;

    AppEnvironment* env() const { return m_env; }
    void setEnv(AppEnvironment* env);
    const DubbedSeries& series() const { return m_series; }
    void setSeries(DubbedSeries series);
    QString slug() const { return m_series.slug; }
    void setSlug(const QString& slug);
    QString seriesId() const { return m_series.id; }
    void setSeriesId(const QString& id);
    QString title() const { return m_series.title; }
    void setTitle(const QString& title);
    QString kind() const;
    void setKind(const QString& kind);
    QString posterUrl() const;
    bool inList() const;
    QString state() const;
    ListModelBase* episodes() const { return m_rows.get(); }
    bool loadFailed() const { return m_loadFailed; }

    // Asks for the episodes; a load already running is replaced.
    Q_INVOKABLE void load();
    Q_INVOKABLE void toggleList();
    Q_INVOKABLE void play(int row);

    static DubbedPlayRoute route(const DubbedSeries& series, const DubbedEpisode& episode, const QString& baseUrl);

Q_SIGNALS:
    void seriesChanged();
    void listChanged();
    void episodesChanged();
    void playChosen(const vezl::DubbedPlayRoute& route);

private:
    void finishLoad(std::optional<std::vector<DubbedEpisode>> answer);

    QPointer<AppEnvironment> m_env;
    QMetaObject::Connection m_listWatch;
    DubbedSeries m_series;
    std::optional<std::vector<DubbedEpisode>> m_episodes;
    bool m_loadFailed = false;
    plat::TaskHandle m_load;
    std::unique_ptr<RowListModel<DubbedEpisode>> m_rows;
};

} // namespace vezl
