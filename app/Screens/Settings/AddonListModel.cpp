/*
 * Presents the installed add-ons from the preference store as a QML list model and keeps it in
 * step with the store. setEnv ties the store's change signal to follow, which re-reads the whole
 * list and either signals changed rows in place or resets the model. setEnabled and remove only
 * write to the store and never touch the rows themselves; the rows change only inside follow.
 */
#include "app/Screens/Settings/AddonListModel.h"

namespace vezl {

AddonListModel::AddonListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

QString AddonListModel::kindLabel(StreamAddon::Kind kind)
{
    // Only the m3u kind gets the first label; every other kind gets the second.
    return kind == StreamAddon::Kind::m3u ? QStringLiteral("قنوات مباشرة") : QStringLiteral("إضافة بث");
}

void AddonListModel::setEnv(AppEnvironment* env)
{
    if (m_env == env) return;
    // Drops the old store's signal so a replaced environment stops driving this model; on the
    // first call the connection is empty and nothing is disconnected.
    disconnect(m_watch);
    m_env = env;
    if (m_env) m_watch = connect(&m_env->prefs(), &PrefsStore::installedAddonsChanged, this, &AddonListModel::follow);
    Q_EMIT envChanged();
    // Runs even when env is null, which empties the list.
    follow();
}

QStringList AddonListModel::idsOf(const std::vector<StreamAddon>& addons)
{
    QStringList ids;
    for (const StreamAddon& addon : addons) ids.append(addon.id);
    return ids;
}

void AddonListModel::follow()
{
    std::vector<StreamAddon> now = m_env ? m_env->prefs().installedAddons() : std::vector<StreamAddon>{};
    const bool wasEmpty = m_rows.empty();
    // Same ids in the same order: only rows whose contents differ are signalled, e.g. [a,b] with b
    // switched off gives one dataChanged for row 1, while [a,b] becoming [b,a] resets the model.
    if (idsOf(now) == idsOf(m_rows)) {
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (now[i] == m_rows[i]) continue;
            m_rows[i] = now[i];
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at);
        }
        return;
    }
    beginResetModel();
    m_rows = std::move(now);
    endResetModel();
    // Compared with the emptiness captured before the reset, so emptyChanged fires only when the
    // list goes from none to some rows or back.
    if (wasEmpty != m_rows.empty()) Q_EMIT emptyChanged();
}

int AddonListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant AddonListModel::data(const QModelIndex& index, int role) const
{
    // Invalid, out-of-range or child indexes give an empty QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const StreamAddon& addon = m_rows[std::size_t(index.row())];
    switch (role) {
    case IdRole: return addon.id;
    // The display role falls through to the name.
    case Qt::DisplayRole:
    case NameRole: return addon.name;
    case KindLabelRole: return kindLabel(addon.kind);
    case EnabledRole: return addon.enabled;
    default: return {};
    }
}

QHash<int, QByteArray> AddonListModel::roleNames() const
{
    return {{IdRole, "addonId"}, {NameRole, "name"}, {KindLabelRole, "kindLabel"}, {EnabledRole, "addonEnabled"}};
}

void AddonListModel::setEnabled(const QString& id, bool enabled)
{
    // Without an environment the switch and the remove button do nothing.
    if (m_env) m_env->prefs().setAddonEnabled(id, enabled);
}

void AddonListModel::remove(const QString& id)
{
    if (m_env) m_env->prefs().removeAddon(id);
}

} // namespace vezl
