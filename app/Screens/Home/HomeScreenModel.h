#pragma once
// HomeScreenModel: the home page over the shell's feed: which featured title the hero shows
// and its rotation, the continue-watching rail, and what a click hands back to the shell.
//
// Rotation: with two or more featured titles, each index change (by the rotation or by a click
// on an indicator) starts a new wait of `rotation` (8 s); when it ends while the pointer rests
// on the hero, the model looks again every `hoverPoll` (1 s); then the next title (wrapping) is
// shown. A cancelled wait changes nothing. Waits run on the injected scheduler.
//
// Choices go out as signals the shell acts on: a catalogue title to open (`itemChosen`), a
// title by its TMDB id (`showChosen`: the card menu's go-to-title; nothing for an entry
// without a usable id), an entry to resume (`resumeChosen` with its progress key; the shell
// plays route(entry)). "Remove from continue watching" clears every entry of the title.
// Main thread.
#include "app/Domain/Routes.h"
#include "app/Screens/Home/ContinueWatchingModel.h"
#include "app/Screens/Home/HomeViewModel.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Dispatch/TaskHandle.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace vezl {

class HomeScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::HomeViewModel* feed READ feed WRITE setFeed NOTIFY feedChanged)
    Q_PROPERTY(int heroIndex READ heroIndex NOTIFY heroIndexChanged)
    Q_PROPERTY(bool heroHovered READ heroHovered WRITE setHeroHovered NOTIFY heroHoveredChanged)
    Q_PROPERTY(vezl::ContinueWatchingModel* continueWatching READ continueWatching NOTIFY feedChanged)
    // The title the hero shows: the backdrop (else the poster), texts as they stand, the rating
    // ("%.1f" when above 0) and year ("%d") in Western digits, "" when absent.
    Q_PROPERTY(int heroCount READ heroCount NOTIFY heroChanged)
    Q_PROPERTY(QString heroTitle READ heroTitle NOTIFY heroChanged)
    Q_PROPERTY(QString heroOverview READ heroOverview NOTIFY heroChanged)
    Q_PROPERTY(QString heroImage READ heroImage NOTIFY heroChanged)
    Q_PROPERTY(QString heroRating READ heroRating NOTIFY heroChanged)
    Q_PROPERTY(QString heroYear READ heroYear NOTIFY heroChanged)
public:
    struct Timings {
        std::chrono::milliseconds rotation{std::chrono::seconds(8)};
        std::chrono::milliseconds hoverPoll{std::chrono::seconds(1)};
    };

    explicit HomeScreenModel(QObject* parent = nullptr);
    ~HomeScreenModel() override;

    HomeViewModel* feed() const { return m_feed; }
    void setFeed(HomeViewModel* feed);
    int heroIndex() const { return m_heroIndex; }
    bool heroHovered() const { return m_heroHovered; }
    void setHeroHovered(bool hovered);
    ContinueWatchingModel* continueWatching() const { return m_continue.get(); }
    int heroCount() const { return m_feed ? int(m_feed->featured().size()) : 0; }
    QString heroTitle() const;
    QString heroOverview() const;
    QString heroImage() const;
    QString heroRating() const;
    QString heroYear() const;

    // Tests run the rotation on a fake scheduler or shorter waits; both start the wait anew.
    void setScheduler(plat::Scheduler& scheduler);
    void setTimings(Timings timings);

    // A click on an indicator.
    Q_INVOKABLE void selectHero(int index);
    // The hero's details button.
    Q_INVOKABLE void openHero();
    Q_INVOKABLE void openItem(vezl::CatalogueItemsModel* items, int row);
    Q_INVOKABLE void resume(int row);
    Q_INVOKABLE void goToShow(int row);
    Q_INVOKABLE void clear(int row);

    // The play route of a continue-watching entry (the position cut to whole seconds; a
    // position that is not a finite number in range starts at the beginning).
    static PlayRoute route(const ProgressEntry& entry);
    // A decimal TMDB id with an optional sign; nothing for anything else.
    static std::optional<std::int64_t> tmdbIdOf(const std::optional<QString>& text);

Q_SIGNALS:
    void feedChanged();
    void heroIndexChanged();
    void heroHoveredChanged();
    void heroChanged();
    void itemChosen(double tmdbId, const QString& type);
    void showChosen(double tmdbId, const QString& type);
    void resumeChosen(const QString& key);

private:
    void setHeroIndex(int index);
    const ListItem* shown() const;
    void restartRotation();

    QPointer<HomeViewModel> m_feed;
    std::unique_ptr<ContinueWatchingModel> m_continue;
    plat::Scheduler* m_scheduler = &plat::Scheduler::system();
    Timings m_timings;
    int m_heroIndex = 0;
    bool m_heroHovered = false;
    plat::TaskHandle m_rotation;
};

} // namespace vezl
