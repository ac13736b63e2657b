/*
 * Mirrors the store's profiles into the tile model and turns clicks into one of three shown
 * states: managing mode, the editor (editing with editingId) and the code sheet (unlocking).
 * refreshTiles runs when setApp binds a store and on each of its profilesChanged signals. A locked
 * profile's id waits in m_unlocking, and m_unlockForEdit records whether the right code opens the
 * editor or picks the profile. unlockSucceeded reads both before clearing them.
 */
#include "app/Screens/Profiles/ProfileGateModel.h"

#include "app/Screens/Profiles/ProfileMessages.h"

#include <QColor>

namespace vezl {

namespace {
// The tile model is parented to the gate, so it is deleted together with it.
RowListModel<ProfileRecord>* makeTiles(QObject* parent)
{
    using R = ProfileRecord;
    return new RowListModel<R>(
        {
            {"profileId", [](const R& r) { return QVariant(r.id); }},
            {"name", [](const R& r) { return QVariant(r.name); }},
            {"symbol", [](const R& r) { return QVariant(r.avatarSymbol); }},
            {"color",
             [](const R& r) {
                 const std::uint32_t c = r.colorHex; // the top 8 bits play no part
                 return QVariant(QColor::fromRgb((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
             }},
            {"locked", [](const R& r) { return QVariant(ProfileGateModel::isLocked(r)); }},
        },
        [](const R& r) { return r.id; }, parent);
}
} // namespace

ProfileGateModel::ProfileGateModel(QObject* parent)
    : QObject(parent)
    , m_tiles(makeTiles(this))
{
}

void ProfileGateModel::setApp(VezlApp* app)
{
    if (m_app == app) return;
    disconnect(m_profilesWatch);
    m_app = app;
    if (m_app) {
        m_profilesWatch =
            connect(&m_app->env()->profiles(), &ProfileStore::profilesChanged, this, &ProfileGateModel::refreshTiles);
    }
    Q_EMIT appChanged();
    refreshTiles();
}

void ProfileGateModel::refreshTiles()
{
    // Without an app the tiles are emptied; the const reference keeps the temporary empty list
    // alive for the whole function.
    const auto& profiles = m_app ? m_app->env()->profiles().profiles() : std::vector<ProfileRecord>{};
    m_tiles->setRows({profiles.begin(), profiles.end()});
    Q_EMIT tilesChanged();
}

bool ProfileGateModel::showAddTile() const
{
    // Example: with five profiles 5 <= 5 shows the add tile, with six it is hidden; without an app
    // it is shown.
    return !m_app || m_app->env()->profiles().profiles().size() <= std::size_t(maxProfilesForAdd);
}

QString ProfileGateModel::title() const
{
    return m_managing ? ProfileHeadings::manageProfiles() : ProfileHeadings::whoIsWatching();
}

QString ProfileGateModel::manageTitle() const { return m_managing ? ProfileHeadings::done() : ProfileHeadings::manage(); }

void ProfileGateModel::activate(const QString& id)
{
    if (!m_app) return;
    const auto record = m_app->env()->profiles().profile(id);
    // An id the store no longer knows, such as a tile just removed elsewhere, is ignored.
    if (!record) return;
    if (!isLocked(*record)) {
        if (m_managing) {
            openEditor(id);
        } else {
            pick(id);
        }
        return;
    }
    // A locked profile's editor could remove or change its code: it asks for the code first.
    setUnlocking(id, record->name, m_managing);
}

void ProfileGateModel::addProfile() { openEditor(QString()); }

void ProfileGateModel::toggleManaging() { setManaging(!m_managing); }

void ProfileGateModel::editorCommitted() { setManaging(false); }

void ProfileGateModel::editorClosed()
{
    // A repeated close is ignored, so editingChanged fires once per close.
    if (!m_editing) return;
    m_editing = false;
    m_editingId.clear();
    Q_EMIT editingChanged();
}

void ProfileGateModel::unlockSucceeded()
{
    if (m_unlocking.isEmpty()) return;
    // Both are copied because setUnlocking clears them on the next line.
    const QString id = m_unlocking;
    const bool forEdit = m_unlockForEdit;
    // The code sheet is closed before the editor opens or the pick happens, so it is never left
    // over them.
    setUnlocking(QString(), QString(), false);
    if (forEdit) {
        openEditor(id);
    } else {
        pick(id);
    }
}

void ProfileGateModel::cancelUnlock() { setUnlocking(QString(), QString(), false); }

// Picking ends the gate: the window replaces it by the profile's shell.
void ProfileGateModel::pick(const QString& id)
{
    if (!m_app) return;
    // Looked up again, so a profile removed while its code sheet was open is not activated.
    if (const auto record = m_app->env()->profiles().profile(id)) m_app->activate(*record);
}

void ProfileGateModel::openEditor(const QString& id)
{
    m_editing = true;
    m_editingId = id;
    // There is no equality check here, so a second open always notifies even when the editor is
    // already shown.
    Q_EMIT editingChanged();
}

void ProfileGateModel::setManaging(bool on)
{
    if (m_managing == on) return;
    m_managing = on;
    Q_EMIT managingChanged();
}

void ProfileGateModel::setUnlocking(const QString& id, const QString& name, bool forEdit)
{
    // The purpose is stored before the equality check, so asking again for the same profile can
    // still switch between picking and editing.
    m_unlockForEdit = forEdit;
    if (m_unlocking == id && m_unlockingName == name) return;
    m_unlocking = id;
    m_unlockingName = name;
    Q_EMIT unlockingChanged();
}

} // namespace vezl
