#pragma once
// HomeViewModel: the home feed. One load() fills `featured` (up to five trending titles for the
// hero, those with an Arabic overview first, showing it) and `rails`, published rail by rail in
// a fixed order: trending (ranked), the first "because you watched" rail, "picked for you" (the
// genres the profile watches most), then the catalogue's recipe rails with the second history
// rail after the fourth. An item is shown once across the de-duplicating rails and no two rails
// share a title.
//
// Every request of a load starts before the first answer is awaited; the answers are then taken
// strictly in that order, so a slow rail holds back the later ones. The hero waits at most
// `heroTimeout` (8 s, on the injected scheduler). A failed or empty fetch is a missing rail; a
// recipe rail whose random page is empty or fails is asked once more for page 1; a load that
// finds nothing ends with an empty rail list (never absent). No failure reaches the user.
//
// The shell keeps one model and loads it once. The fetches of a load hold nothing of the model:
// destroying it (a profile switch mid-load) cancels them, and nothing they return reaches it.
// Main thread.
#include "app/Data/Persistence/ProgressRepository.h"
#include "app/Data/Tmdb/RailPlan.h"
#include "app/Data/Tmdb/TmdbRepository.h"
#include "app/Screens/Home/HomeRail.h"
#include "app/Screens/Home/HomeRailsModel.h"
#include "app/UI/CatalogueItemsModel.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/Scheduler.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vezl {

class HomeViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell keeps the one home feed.")
    Q_PROPERTY(vezl::CatalogueItemsModel* featuredItems READ featuredItems CONSTANT)
    Q_PROPERTY(vezl::HomeRailsModel* railItems READ railItems CONSTANT)
    // False from the start of a load until its first rail (the page shows a spinner meanwhile).
    Q_PROPERTY(bool railsPresent READ railsPresent NOTIFY railsChanged)
public:
    struct Environment {
        std::function<std::vector<RailPlan>()> rotation; // the catalogue's recipe draw when empty
        std::optional<quint32> seed;                     // the draws and shuffles; system random when absent
        plat::Scheduler* scheduler = nullptr;            // the hero's time limit; the system's when null
        plat::Clock::Duration heroTimeout = std::chrono::seconds(8);
    };

    // A recently watched title personal rails are derived from.
    struct WatchSeed {
        std::int64_t tmdbId = 0;
        ContentType type = ContentType::movie;
        QString title;
        friend bool operator==(const WatchSeed&, const WatchSeed&) = default;
    };

    static const QString trendingTitle;     // "الأكثر رواجاً"
    static const QString becauseYouWatched; // "لأنك شاهدت "
    static const QString pickedForYou;      // "مختارات لك"

    HomeViewModel(TmdbRepository& tmdb, ProgressRepository& progress, QObject* parent = nullptr);
    HomeViewModel(TmdbRepository& tmdb, ProgressRepository& progress, Environment environment,
                  QObject* parent = nullptr);
    ~HomeViewModel() override;

    QCoro::Task<> load();

    const std::vector<ListItem>& featured() const { return m_featured; }
    const std::optional<std::vector<HomeRail>>& rails() const { return m_rails; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    CatalogueItemsModel* featuredItems() { return &m_featuredItems; }
    HomeRailsModel* railItems() { return &m_railItems; }
    bool railsPresent() const { return m_rails.has_value(); }
    ProgressRepository& progress() const { return m_progress; }

    // At most 8 seeds, newest first: one per title, from the newest 8 titles, skipping those
    // without a usable TMDB id or a title.
    static std::vector<WatchSeed> watchSeeds(std::vector<ProgressEntry> entries);

    struct Context;

Q_SIGNALS:
    void featuredChanged();
    void railsChanged();
    void errorMessageChanged();

private:
    void setFeatured(std::vector<ListItem> featured);
    void setRails(std::optional<std::vector<HomeRail>> rails);
    void setErrorMessage(std::optional<QString> message);

    TmdbRepository& m_tmdb;
    ProgressRepository& m_progress;
    Environment m_environment;
    std::shared_ptr<Context> m_context;
    std::vector<ListItem> m_featured;
    std::optional<std::vector<HomeRail>> m_rails;
    std::optional<QString> m_errorMessage;
    CatalogueItemsModel m_featuredItems;
    HomeRailsModel m_railItems;
};

} // namespace vezl
