/*
 * Backs the shell's navigator: it builds two list models for QML and keeps them in step with the
 * section and path state. The sections model is filled once from the route table and never
 * changes. Every path change (set, clear, push, pop, showDetail) goes through pathMoved, which
 * rebuilds the pages model from the path before emitting pathChanged. Observers therefore always
 * read pages that match the path.
 */
#include "app/App/Navigator.h"

#include <functional>
#include <utility>

namespace vezl {

namespace {
// Keyed by each section's key, so rows stay recognisable; filled once here from the route table.
RowListModel<SectionView>* makeSections(QObject* parent)
{
    auto* model = new RowListModel<SectionView>(
        {
            {"key", [](const SectionView& v) { return QVariant(QString::fromUtf8(v.key)); }},
            {"title", [](const SectionView& v) { return QVariant(QString::fromUtf8(v.title)); }},
            {"page", [](const SectionView& v) { return QVariant(routes::pageUrl(v.page)); }},
        },
        [](const SectionView& v) { return QString::fromUtf8(v.key); }, parent);
    const auto all = routes::sections();
    model->setRows({all.begin(), all.end()});
    return model;
}

// Starts empty; pathMoved fills it on the first change of the path.
RowListModel<Navigator::Page>* makePages(QObject* parent)
{
    using Page = Navigator::Page;
    return new RowListModel<Page>(
        {
            {"kind", [](const Page& p) { return QVariant(QString::fromUtf8(routes::viewOf(p.route.kind()).key)); }},
            {"title", [](const Page& p) { return QVariant(QString::fromUtf8(routes::viewOf(p.route.kind()).title)); }},
            {"page", [](const Page& p) { return QVariant(routes::pageUrl(routes::viewOf(p.route.kind()).page)); }},
            {"tmdbId",
             [](const Page& p) {
                 const auto id = p.route.detailTmdbId();
                 // QML reads numbers as doubles; pages without a detail id report -1.
                 return QVariant(id ? static_cast<double>(*id) : -1.0);
             }},
        },
        // A page is the same page while the same route stays at the same depth.
        [](const Page& p) {
            // A route hashing to h at depth 2 is keyed "2:h": the same route pushed at another
            // depth is a different page.
            return QString::number(p.depth) + QLatin1Char(':') + QString::number(std::hash<AppRoute>()(p.route));
        },
        parent);
}
} // namespace

QString Navigator::toRaw(Section section) { return QString::fromUtf8(routes::viewOf(section).key); }

std::optional<Navigator::Section> Navigator::sectionFromRaw(const QString& raw) { return routes::sectionFromKey(raw); }

Navigator::Navigator(QObject* parent)
    : QObject(parent)
    , m_sections(makeSections(this))
    , m_pages(makePages(this))
{
}

QString Navigator::sectionTitle() const { return QString::fromUtf8(routes::viewOf(m_section).title); }

QUrl Navigator::sectionPage() const { return routes::pageUrl(routes::viewOf(m_section).page); }

void Navigator::setSection(Section section)
{
    if (m_section == section) return;
    m_section = section;
    Q_EMIT sectionChanged();
}

void Navigator::setSectionName(const QString& raw)
{
    if (const auto section = sectionFromRaw(raw)) setSection(*section);
}

void Navigator::setPath(std::vector<AppRoute> path)
{
    if (m_path == path) return;
    m_path = std::move(path);
    pathMoved();
}

void Navigator::clearPath()
{
    // No comparison here, so clearing an already empty path still rebuilds the pages and signals.
    m_path.clear();
    pathMoved();
}

void Navigator::push(AppRoute route)
{
    m_path.push_back(std::move(route));
    pathMoved();
}

void Navigator::pop()
{
    if (m_path.empty()) return;
    m_path.pop_back();
    pathMoved();
}

void Navigator::pathMoved()
{
    std::vector<Page> pages;
    pages.reserve(m_path.size());
    // Each page's depth is its index on the path, so the bottom page is 0.
    for (std::size_t i = 0; i < m_path.size(); ++i) pages.push_back({m_path[i], static_cast<int>(i)});
    m_pages->setRows(std::move(pages));
    Q_EMIT pathChanged();
}

void Navigator::setRequestResolveSheet(bool value)
{
    if (m_requestResolveSheet == value) return;
    m_requestResolveSheet = value;
    Q_EMIT requestResolveSheetChanged();
}

void Navigator::showDetail(std::int64_t tmdbId, ContentType type)
{
    AppRoute route = AppRoute::detail(tmdbId, type);
    // With path [search, detail X], showing X does nothing; showing Y leaves just [detail Y].
    if (!m_path.empty() && m_path.back() == route) return;
    m_path.assign(1, std::move(route));
    pathMoved();
}

} // namespace vezl
