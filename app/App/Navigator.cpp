#include "app/App/Navigator.h"

#include <QVariantMap>

#include <utility>

namespace vezl {

QString Navigator::toRaw(Section section)
{
    switch (section) {
    case Section::home: return QStringLiteral("home");
    case Section::search: return QStringLiteral("search");
    case Section::categories: return QStringLiteral("categories");
    case Section::myList: return QStringLiteral("myList");
    case Section::liveTV: return QStringLiteral("liveTV");
    case Section::settings: return QStringLiteral("settings");
    }
    return {};
}

std::optional<Navigator::Section> Navigator::sectionFromRaw(const QString& raw)
{
    for (Section s : kSections) {
        if (toRaw(s) == raw) return s;
    }
    return std::nullopt;
}

Navigator::Navigator(QObject* parent)
    : QObject(parent)
{
}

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
    Q_EMIT pathChanged();
}

void Navigator::clearPath()
{
    m_path.clear();
    Q_EMIT pathChanged();
}

void Navigator::push(AppRoute route)
{
    m_path.push_back(std::move(route));
    Q_EMIT pathChanged();
}

void Navigator::pop()
{
    if (m_path.empty()) return;
    m_path.pop_back();
    Q_EMIT pathChanged();
}

QVariantList Navigator::pages() const
{
    QVariantList list;
    for (const AppRoute& route : m_path) {
        QVariantMap page;
        switch (route.kind()) {
        case AppRoute::Case::movieDetail: page.insert(QStringLiteral("kind"), QStringLiteral("movieDetail")); break;
        case AppRoute::Case::seriesDetail: page.insert(QStringLiteral("kind"), QStringLiteral("seriesDetail")); break;
        default: page.insert(QStringLiteral("kind"), QStringLiteral("other")); break;
        }
        if (const auto id = route.detailTmdbId()) page.insert(QStringLiteral("tmdbId"), static_cast<double>(*id));
        list.append(page);
    }
    return list;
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
    if (!m_path.empty() && m_path.back() == route) return;
    m_path.assign(1, std::move(route));
    Q_EMIT pathChanged();
}

} // namespace vezl
