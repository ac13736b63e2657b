#pragma once
// MyListModel: the My List tab: the active profile's watchlist, newest addition first, kept
// in step with the store (an add or removal from anywhere shows at once). A tile opens its
// title by its TMDB id (a decimal with an optional sign; a tile without a usable id opens
// nothing) and is removed by its IMDb id, or by "tmdb:" and its TMDB id when the IMDb id is
// empty; removal works for a tile whose TMDB id is missing too. Tiles are named by stableId.
// Main thread; set `app` once.
#include "app/App/VezlApp.h"
#include "app/UI/RowListModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace vezl {

class MyListModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::VezlApp* app READ app WRITE setApp NOTIFY appChanged)
    // Roles: stableId, posterUrl ("" when absent), openable (a TMDB id is present).
    Q_PROPERTY(vezl::ListModelBase* entries READ entries CONSTANT)
public:
    explicit MyListModel(QObject* parent = nullptr);

    VezlApp* app() const { return m_app; }
    void setApp(VezlApp* app);
    ListModelBase* entries() { return &m_entries; }
    const std::vector<WatchlistEntry>& rows() const { return m_entries.rows(); }

    // The TMDB id of a tile: decimal digits with an optional leading sign, within 64 bits.
    static std::optional<std::int64_t> tmdbIdOf(const std::optional<QString>& text);

    Q_INVOKABLE void open(const QString& stableId);
    Q_INVOKABLE void remove(const QString& stableId);

Q_SIGNALS:
    void appChanged();
    void titleChosen(double tmdbId, const QString& type);

private:
    void refresh();
    const WatchlistEntry* find(const QString& stableId) const;

    QPointer<VezlApp> m_app;
    QMetaObject::Connection m_watch;
    RowListModel<WatchlistEntry> m_entries;
};

} // namespace vezl
