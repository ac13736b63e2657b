/*
 * Holds the kids shell's tab, hover and page stack. The stack lives in a row model whose key is
 * kind plus id. open() either plays a film at once through the application's playback target or
 * pushes a series page, back() pops a page, and selectTab() clears the stack. Every path change
 * goes through setPath, which emits depthChanged only when the page count changes.
 */
#include "app/Screens/Kids/KidsShellModel.h"

#include "app/App/AppConfig.h"
#include "app/Data/Streaming/ArabicToonsSource.h"
#include "app/Screens/Kids/KidsCatalogueModel.h"

namespace vezl {

KidsShellModel::KidsShellModel(QObject* parent)
    : QObject(parent)
    // A page keeps its identity, and so its loaded episodes, while it stays on the path.
    , m_pages(KidsCatalogueModel::makeRows([](const DubbedSeries& s) { return toRaw(s.kind) + u':' + s.id; }))
{
}

KidsShellModel::~KidsShellModel() = default;

void KidsShellModel::setApp(VezlApp* app)
{
    if (m_app == app) return;
    m_app = app;
    Q_EMIT appChanged();
}

// A film has no episodes, so the route uses episode 0 and the movie kind, with the poster from the
// given base URL.
DubbedPlayRoute KidsShellModel::filmRoute(const DubbedSeries& film, const QString& baseUrl)
{
    DubbedPlayRoute r;
    r.seriesTitle = film.title;
    r.seriesSlug = film.slug;
    r.seriesId = film.id;
    r.episodeNumber = 0;
    r.kind = DubbedKind::movie;
    r.posterUrl = ArabicToonsSource::posterUrl(film.id, DubbedKind::movie, baseUrl);
    return r;
}

void KidsShellModel::open(const DubbedSeries& entry)
{
    if (entry.kind == DubbedKind::movie) {
        play(filmRoute(entry, AppConfig::hlsWorkerURL()));
        return;
    }
    // The current stack is copied, extended and set as a whole; the same series pushed twice gives
    // two pages.
    std::vector<DubbedSeries> path = m_pages->rows();
    path.push_back(entry);
    setPath(std::move(path));
}

void KidsShellModel::open(const QVariant& entry)
{
    // Anything but a DubbedSeries in the variant is ignored.
    if (entry.metaType() == QMetaType::fromType<DubbedSeries>()) open(entry.value<DubbedSeries>());
}

void KidsShellModel::play(const DubbedPlayRoute& route)
{
    // Without an application set, nothing plays.
    if (m_app) m_app->setPlayback(PlaybackTarget::fromDubbed(route));
}

void KidsShellModel::play(const QVariant& route)
{
    if (route.metaType() == QMetaType::fromType<DubbedPlayRoute>()) play(route.value<DubbedPlayRoute>());
}

void KidsShellModel::back()
{
    std::vector<DubbedSeries> path = m_pages->rows();
    if (path.empty()) return;
    path.pop_back();
    setPath(std::move(path));
}

void KidsShellModel::selectTab(const QString& tab)
{
    if ((tab == QLatin1String("browse") || tab == QLatin1String("myList")) && tab != m_tab) {
        m_tab = tab;
        Q_EMIT tabChanged();
    }
    // The path empties even for an unknown tab or the tab already shown.
    setPath({});
}

void KidsShellModel::setHovered(const QString& tab)
{
    if (m_hovered == tab) return;
    m_hovered = tab;
    Q_EMIT hoveredChanged();
}

void KidsShellModel::leaveTab(const QString& tab)
{
    // Clears the hover only if this tab still holds it, so leaving an old tab after entering a new
    // one keeps the new hover.
    if (m_hovered == tab) setHovered(QString());
}

void KidsShellModel::setPath(std::vector<DubbedSeries> path)
{
    const int before = depth();
    m_pages->setRows(std::move(path));
    // Replacing the path with one of equal length emits no depth change.
    if (depth() != before) Q_EMIT depthChanged();
}

} // namespace vezl
