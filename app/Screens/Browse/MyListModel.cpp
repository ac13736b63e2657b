/*
 * Mirrors the watchlist store into a row model keyed by stableId. setApp() rewires the store's
 * change signal to refresh(), which replaces all rows. open() and remove() find a row by stableId
 * and act on its ids.
 */
#include "app/Screens/Browse/MyListModel.h"

#include <QRegularExpression>

namespace vezl {

MyListModel::MyListModel(QObject* parent)
    : QObject(parent)
    , m_entries({{"stableId", [](const WatchlistEntry& e) { return QVariant(e.stableId()); }},
                 {"posterUrl", [](const WatchlistEntry& e) { return QVariant(e.poster.value_or(QString())); }},
                 {"openable", [](const WatchlistEntry& e) { return QVariant(e.tmdbId.has_value()); }}},
                [](const WatchlistEntry& e) { return e.stableId(); }, this)
{
}

void MyListModel::setApp(VezlApp* app)
{
    if (m_app == app) return;
    // Disconnecting first keeps a previous app's store from still refreshing this list.
    QObject::disconnect(m_watch);
    m_app = app;
    if (m_app) {
        m_watch = connect(&m_app->env()->watchlist(), &WatchlistRepository::entriesChanged, this, &MyListModel::refresh);
    }
    // refresh() also runs when the app is null, emptying the tiles.
    refresh();
    Q_EMIT appChanged();
}

void MyListModel::refresh() { m_entries.setRows(m_app ? m_app->env()->watchlist().sortedEntries() : std::vector<WatchlistEntry>{}); }

std::optional<std::int64_t> MyListModel::tmdbIdOf(const std::optional<QString>& text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    // The pattern admits only an optional sign and digits, so "+42" passes and "12a" does not.
    if (!text || !decimal.match(*text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong value = text->toLongLong(&ok);
    // The ok flag rejects digit strings too long for 64 bits, even though they matched the
    // pattern.
    if (!ok) return std::nullopt;
    return std::int64_t(value);
}

const WatchlistEntry* MyListModel::find(const QString& stableId) const
{
    for (const auto& e : m_entries.rows()) {
        if (e.stableId() == stableId) return &e;
    }
    return nullptr;
}

void MyListModel::open(const QString& stableId)
{
    const WatchlistEntry* entry = find(stableId);
    if (!entry) return;
    const auto id = tmdbIdOf(entry->tmdbId);
    if (!id) return;
    // Any type other than exactly "movie" opens as a series.
    Q_EMIT titleChosen(double(*id), entry->type == QLatin1String("movie") ? QStringLiteral("movie") : QStringLiteral("tv"));
}

void MyListModel::remove(const QString& stableId)
{
    if (!m_app) return;
    const WatchlistEntry* entry = find(stableId);
    if (!entry) return;
    // The ids are copied before the store's remove(), so they stay valid even if the removal
    // refreshes this list and replaces the row the pointer refers to.
    const WatchlistEntry copy = *entry;
    m_app->env()->watchlist().remove(copy.imdbId, tmdbIdOf(copy.tmdbId));
}

} // namespace vezl
