#pragma once
// DetailPageModel: one film or series page: its header (texts, pills, the play buttons, the My
// List toggle, the cast), for a series the season chips, the reset button and one row per
// episode with its watched or in-progress state, and the related titles. It creates its catalogue
// model once, on start(), and follows the preferences, the progress store and the watchlist, so
// every button and row changes as soon as those stores do.
//
// What it hands out: a route to play (`playChosen`, taken by the shell it is given) and a related
// title to open (`titleChosen`). Play actions do nothing without an enabled streaming add-on.
//
// Episode rows: resting the pointer on a row for `prefetchDelay` (350 ms) asks the stream
// prefetcher for that episode; leaving the row, hovering it again, or the page going away
// cancels the wait, and a wait that ends after the page went touches nothing.
//
// Season choices are independent of the page's load: each asks for its season and only the
// latest choice's answer is shown (see DetailViewModel).
// Main thread. Set `env`, `kind` and `tmdbId`, then call start().
#include "app/App/AppEnvironment.h"
#include "app/Domain/CastMember.h"
#include "app/Domain/Routes.h"
#include "app/Screens/Detail/DetailViewModel.h"
#include "app/Screens/Shell/ShellModel.h"
#include "app/UI/CatalogueItemsModel.h"
#include "app/UI/RowListModel.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Dispatch/TaskHandle.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <map>
#include <memory>

namespace vezl {

class DetailPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::AppEnvironment* env READ env WRITE setEnv NOTIFY envChanged)
    // The shell that plays the routes this page hands out (may be none: then only playChosen).
    Q_PROPERTY(vezl::ShellModel* shell READ shell WRITE setShell NOTIFY envChanged)
    // "movieDetail" or "seriesDetail", as the route table names the page.
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY envChanged)
    Q_PROPERTY(double tmdbId READ tmdbIdValue WRITE setTmdbId NOTIFY envChanged)
    // "loading", "loaded" or "failed".
    Q_PROPERTY(QString state READ state NOTIFY contentChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY contentChanged)
    Q_PROPERTY(bool isSeries READ isSeries NOTIFY envChanged)
    // The header; texts "" when absent. `backdropUrl` falls back on the poster.
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(QString overview READ overview NOTIFY contentChanged)
    Q_PROPERTY(QString tagline READ tagline NOTIFY contentChanged)
    Q_PROPERTY(QString backdropUrl READ backdropUrl NOTIFY contentChanged)
    Q_PROPERTY(QString logoUrl READ logoUrl NOTIFY contentChanged)
    // The pills in order: {"text", "icon"}; the rating ("%.1f", above 0), the year, the runtime
    // ("142 دقيقة", at least 1), then the first three genres.
    Q_PROPERTY(vezl::ListModelBase* pills READ pills CONSTANT)
    Q_PROPERTY(vezl::ListModelBase* cast READ cast CONSTANT)
    Q_PROPERTY(bool playEnabled READ playEnabled NOTIFY storesChanged)
    Q_PROPERTY(bool canResume READ canResume NOTIFY storesChanged)
    Q_PROPERTY(bool inList READ inList NOTIFY storesChanged)
    // Series: the chips (shown from two seasons on), the reset button, the episode rows.
    Q_PROPERTY(vezl::ListModelBase* seasons READ seasons CONSTANT)
    Q_PROPERTY(bool showReset READ showReset NOTIFY storesChanged)
    Q_PROPERTY(bool episodesLoading READ episodesLoading NOTIFY contentChanged)
    Q_PROPERTY(vezl::ListModelBase* episodes READ episodes CONSTANT)
    Q_PROPERTY(vezl::CatalogueItemsModel* similar READ similar CONSTANT)
public:
    struct Timings {
        std::chrono::milliseconds prefetchDelay{350};
    };

    explicit DetailPageModel(QObject* parent = nullptr);
    ~DetailPageModel() override;

    AppEnvironment* env() const { return m_env; }
    void setEnv(AppEnvironment* env);
    QString kind() const { return m_series ? QStringLiteral("seriesDetail") : QStringLiteral("movieDetail"); }
    ShellModel* shell() const { return m_shell; }
    void setShell(ShellModel* shell);
    void setKind(const QString& kind);
    double tmdbIdValue() const { return double(m_tmdbId); }
    void setTmdbId(double id);
    std::int64_t tmdbId() const { return m_tmdbId; }
    bool isSeries() const { return m_series; }
    void setScheduler(plat::Scheduler& scheduler) { m_scheduler = &scheduler; }
    void setTimings(Timings timings) { m_timings = timings; }

    // Creates the catalogue model and loads the title; later calls do nothing.
    Q_INVOKABLE void start();
    DetailViewModel* catalogue() const { return m_model.get(); }

    QString state() const;
    QString errorText() const;
    QString title() const;
    QString overview() const;
    QString tagline() const;
    QString backdropUrl() const;
    QString logoUrl() const;
    ListModelBase* pills() const { return m_pills.get(); }
    ListModelBase* cast() const { return m_cast.get(); }
    bool playEnabled() const;
    bool canResume() const { return resumeRoute().has_value(); }
    bool inList() const;
    ListModelBase* seasons() const { return m_seasons.get(); }
    bool showReset() const;
    bool episodesLoading() const { return m_model && m_model->episodesLoading(); }
    ListModelBase* episodes() const { return m_episodes.get(); }
    CatalogueItemsModel* similar() const { return m_similar.get(); }

    // The routes the buttons hand out now ("تشغيل" / "من البداية", and "متابعة" when offered).
    std::optional<PlayRoute> playRoute() const;
    std::optional<PlayRoute> resumeRoute() const;

    Q_INVOKABLE void play();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void toggleList();
    Q_INVOKABLE void chooseSeason(int season);
    Q_INVOKABLE void resetWatched();
    Q_INVOKABLE void openRelated(int row);
    // Episode rows, by row.
    Q_INVOKABLE void playEpisode(int row);
    Q_INVOKABLE void restartEpisode(int row);
    Q_INVOKABLE void markWatched(int row);
    Q_INVOKABLE void markUnwatched(int row);
    Q_INVOKABLE void hoverEpisode(int row, bool inside);

    struct Pill {
        QString text;
        QString icon;
    };
    struct Season {
        std::int64_t number = 0;
        bool selected = false;
    };
    struct Episode {
        QString key;
        QString title;
        QString overview;
        QString stillUrl;
        QString state; // "watched", "progress" or "none"
        double fraction = 0;
        QString percent;
    };

Q_SIGNALS:
    void envChanged();
    void contentChanged();
    void storesChanged();
    void playChosen(const vezl::PlayRoute& route);
    void titleChosen(double tmdbId, const QString& type);

private:
    void refreshContent();
    void refreshStores();
    void refreshEpisodes();
    const TmdbSeasonEpisode* episodeAt(int row) const;
    std::int64_t fallbackSeason() const { return m_model ? m_model->selectedSeason() : 1; }

    QPointer<AppEnvironment> m_env;
    QPointer<ShellModel> m_shell;
    QMetaObject::Connection m_toShell;
    bool m_series = false;
    std::int64_t m_tmdbId = 0;
    std::unique_ptr<DetailViewModel> m_model;
    plat::TaskHandle m_load;
    plat::CancelToken m_lifetime; // season choices and prefetch waits hold a child
    std::map<QString, plat::TaskHandle> m_prefetch; // by episode key
    plat::Scheduler* m_scheduler = &plat::Scheduler::system();
    Timings m_timings;
    std::unique_ptr<RowListModel<Pill>> m_pills;
    std::unique_ptr<RowListModel<CastMember>> m_cast;
    std::unique_ptr<RowListModel<Season>> m_seasons;
    std::unique_ptr<RowListModel<Episode>> m_episodes;
    std::unique_ptr<CatalogueItemsModel> m_similar;
    std::vector<QMetaObject::Connection> m_storeWatch;
};

} // namespace vezl
