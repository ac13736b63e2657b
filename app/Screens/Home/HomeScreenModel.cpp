/*
 * Drives the home page from a HomeViewModel feed. setFeed builds a ContinueWatchingModel over the
 * feed's progress store and follows featuredChanged. The hero index picks the featured title the
 * hero getters read, and every index change restarts a coroutine on the scheduler that advances
 * the index once its wait ends. Clicks become signals, and clear writes to the progress store,
 * which then refreshes the rail.
 */
#include "app/Screens/Home/HomeScreenModel.h"

#include "app/UI/Brand.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"

#include <cmath>
#include <limits>

namespace vezl {

HomeScreenModel::HomeScreenModel(QObject* parent)
    : QObject(parent)
{
}

// The pending wait is cancelled so it never resumes after the model is gone.
HomeScreenModel::~HomeScreenModel() { m_rotation.cancel(); }

void HomeScreenModel::setFeed(HomeViewModel* feed)
{
    if (feed == m_feed) return;
    // Drops the old feed's connection so a replaced feed no longer moves the hero.
    if (m_feed) disconnect(m_feed, nullptr, this, nullptr);
    m_feed = feed;
    // The old rail model is destroyed and a new one reads the new feed's progress store; no feed
    // means no rail.
    m_continue.reset(feed ? new ContinueWatchingModel(feed->progress()) : nullptr);
    if (feed) {
        // setHeroIndex(0) restarts the wait itself, but it returns early when the index is already
        // 0, so that case restarts directly; heroChanged goes out either way because the title at
        // 0 may differ.
        connect(feed, &HomeViewModel::featuredChanged, this, [this] {
            // A new list starts again at its first title.
            if (m_heroIndex != 0) setHeroIndex(0);
            else restartRotation();
            Q_EMIT heroChanged();
        });
    }
    Q_EMIT feedChanged();
    Q_EMIT heroChanged();
    // The restart after this covers an index that was already 0.
    setHeroIndex(0);
    restartRotation();
}

void HomeScreenModel::setScheduler(plat::Scheduler& scheduler)
{
    m_scheduler = &scheduler;
    restartRotation();
}

void HomeScreenModel::setTimings(Timings timings)
{
    m_timings = timings;
    restartRotation();
}

void HomeScreenModel::setHeroHovered(bool hovered)
{
    if (hovered == m_heroHovered) return;
    m_heroHovered = hovered;
    Q_EMIT heroHoveredChanged();
}

void HomeScreenModel::setHeroIndex(int index)
{
    if (index == m_heroIndex) return;
    m_heroIndex = index;
    Q_EMIT heroIndexChanged();
    Q_EMIT heroChanged();
    restartRotation();
}

void HomeScreenModel::selectHero(int index)
{
    if (!m_feed || index < 0 || index >= int(m_feed->featured().size())) return;
    setHeroIndex(index);
}

void HomeScreenModel::restartRotation()
{
    m_rotation.cancel();
    // The handle is cleared so a list of fewer than two titles leaves no task behind.
    m_rotation = {};
    if (!m_feed || m_feed->featured().size() < 2) return;
    QPointer<HomeScreenModel> self(this);
    // The start index, scheduler and timings are copied into the task, so later setter calls
    // affect only the next wait; the model is reached through a QPointer that empties when it is
    // destroyed.
    const int from = m_heroIndex;
    plat::Scheduler* scheduler = m_scheduler;
    const Timings timings = m_timings;
    m_rotation = plat::spawn([self, from, scheduler, timings](plat::CancelToken token) -> QCoro::Task<> {
        co_await plat::sleep(timings.rotation, token, *scheduler);
        while (!token.isCancelled() && self && self->m_heroHovered) {
            co_await plat::sleep(timings.hoverPoll, token, *scheduler);
        }
        // After the waits the model or its feed may be gone and the list may have shrunk, so both
        // are checked again.
        if (token.isCancelled() || !self || !self->m_feed) co_return;
        const int count = int(self->m_feed->featured().size());
        if (count < 2) co_return;
        // The index wraps: from 2 with 3 titles it goes to 0.
        self->setHeroIndex((from + 1) % count);
    });
}

const ListItem* HomeScreenModel::shown() const
{
    if (!m_feed || m_heroIndex < 0 || m_heroIndex >= int(m_feed->featured().size())) return nullptr;
    return &m_feed->featured()[std::size_t(m_heroIndex)];
}

QString HomeScreenModel::heroTitle() const { return shown() ? shown()->title : QString(); }

QString HomeScreenModel::heroOverview() const
{
    return shown() ? shown()->overview.value_or(QString()) : QString();
}

QString HomeScreenModel::heroImage() const
{
    const ListItem* item = shown();
    if (!item) return {};
    return item->backdropUrl ? *item->backdropUrl : item->posterUrl.value_or(QString());
}

QString HomeScreenModel::heroRating() const
{
    const ListItem* item = shown();
    // A rating of 7.34 gives "7.3"; an absent rating, or one of 0 or below, gives "".
    return item && item->rating && *item->rating > 0 ? Brand::posixFormat(QStringLiteral("%.1f"), *item->rating)
                                                     : QString();
}

QString HomeScreenModel::heroYear() const
{
    const ListItem* item = shown();
    return item && item->releaseYear ? Brand::posixFormat(QStringLiteral("%d"), double(*item->releaseYear)) : QString();
}

void HomeScreenModel::openHero()
{
    if (!m_feed || m_heroIndex < 0 || m_heroIndex >= int(m_feed->featured().size())) return;
    const ListItem& item = m_feed->featured()[std::size_t(m_heroIndex)];
    Q_EMIT itemChosen(double(item.tmdbId), toRaw(item.type));
}

void HomeScreenModel::openItem(CatalogueItemsModel* items, int row)
{
    const ListItem* item = items ? items->at(row) : nullptr;
    if (item) Q_EMIT itemChosen(double(item->tmdbId), toRaw(item->type));
}

void HomeScreenModel::resume(int row)
{
    const ProgressEntry* entry = m_continue ? m_continue->at(row) : nullptr;
    if (entry) Q_EMIT resumeChosen(progressKey(entry->imdbId, entry->tmdbId, entry->season, entry->episode));
}

void HomeScreenModel::goToShow(int row)
{
    const ProgressEntry* entry = m_continue ? m_continue->at(row) : nullptr;
    if (!entry) return;
    const auto id = tmdbIdOf(entry->tmdbId);
    if (!id) return;
    // Any type other than "tv" is sent as "movie".
    Q_EMIT showChosen(double(*id), entry->type == u"tv" ? QStringLiteral("tv") : QStringLiteral("movie"));
}

void HomeScreenModel::clear(int row)
{
    const ProgressEntry* entry = m_continue ? m_continue->at(row) : nullptr;
    if (!entry || !m_feed) return;
    const ProgressEntry copy = *entry; // the store's change refreshes the list under us
    // A TMDB id that is not a usable number is passed as nothing.
    m_feed->progress().clearShow(copy.imdbId, tmdbIdOf(copy.tmdbId));
}

std::optional<std::int64_t> HomeScreenModel::tmdbIdOf(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) return std::nullopt;
    // One leading + or - is allowed: "+42" gives 42 and "-7" gives -7, while "+" and "4a" give
    // nothing.
    const QString digits = text->front() == u'+' || text->front() == u'-' ? text->mid(1) : *text;
    if (digits.isEmpty()) return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    bool ok = false;
    // toLongLong still fails for values beyond the 64-bit range, and those give nothing too.
    const qlonglong value = text->toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

PlayRoute HomeScreenModel::route(const ProgressEntry& entry)
{
    PlayRoute route;
    route.type = entry.type == u"tv" ? ContentType::tv : ContentType::movie;
    route.imdbId = entry.imdbId;
    route.tmdbId = tmdbIdOf(entry.tmdbId);
    route.title = entry.title.value_or(QString());
    route.season = entry.season;
    route.episode = entry.episode;
    const double p = entry.progress;
    const bool fits = std::isfinite(p) && p > double(std::numeric_limits<std::int64_t>::min()) &&
        p < double(std::numeric_limits<std::int64_t>::max());
    // Positions are cut toward zero, so 125.9 gives 125 and -3.5 gives -3; NaN or out-of-range
    // values give 0.
    route.resumeAt = fits ? static_cast<std::int64_t>(std::trunc(p)) : 0;
    route.posterUrl = entry.poster;
    route.backdropUrl = entry.background;
    return route;
}

} // namespace vezl
