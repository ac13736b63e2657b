/*
 * Keeps an editable copy of one profile's fields, loaded from the store whenever the app or the
 * target id changes, and writes it back only from save or confirmDeletion. Each setter emits its
 * signal only when the value really differs, while load emits them all at once. The lock switch,
 * changePin, pinEntered and cancelPin raise and lower settingPin around the code sheet, and only
 * pinEntered changes the code. Both writes end in finish, which emits committed and then emits
 * closeRequested only if the model still exists.
 */
#include "app/Screens/Profiles/ProfileEditorModel.h"

#include "app/Data/Persistence/ProfileAvatar.h"
#include "app/Screens/Profiles/ProfileMessages.h"

namespace vezl {

namespace {

const QString kPersonSymbol = QStringLiteral("person.fill");
const QString kKidsSymbol = QStringLiteral("teddybear.fill");

// Spaces and tabs only: a name of line breaks alone can be saved (the store then gives the
// default name).
QString trimSpacesAndTabs(const QString& text)
{
    // Example: "  Ann\t" becomes "Ann", and " \t" becomes "", which makes canSave false.
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text.at(start))) ++start;
    while (end > start && blank(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

// The low 24 bits are read as 0xRRGGBB: 0x3A7BD5 gives red 0x3A, green 0x7B and blue 0xD5, and any
// top byte is dropped.
QColor colorOf(std::uint32_t hex) { return QColor::fromRgb((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF); }

} // namespace

// Palette rows show their colour under the role swatch and are keyed by the value in base 16
// (0x3A7BD5 becomes "3a7bd5"); a new profile starts from a random palette colour until load finds
// a record.
ProfileEditorModel::ProfileEditorModel(QObject* parent)
    : QObject(parent)
    , m_colors({{"swatch", [](std::uint32_t hex) { return QVariant(colorOf(hex)); }}},
               [](std::uint32_t hex) { return QString::number(hex, 16); })
    , m_colorHex(ProfileAvatar::randomColor({}))
{
    m_colors.setRows({ProfileAvatar::colors().begin(), ProfileAvatar::colors().end()});
}

void ProfileEditorModel::setApp(VezlApp* app)
{
    if (m_app == app) return;
    // The old connection is dropped first so a previous app's store no longer signals this model.
    disconnect(m_profilesWatch);
    m_app = app;
    if (m_app) {
        m_profilesWatch = connect(&m_app->env()->profiles(), &ProfileStore::profilesChanged, this,
                                  &ProfileEditorModel::canDeleteChanged);
    }
    // The record is read from the app's store, so a new app means a new lookup.
    load();
}

void ProfileEditorModel::setTargetId(const QString& id)
{
    if (m_targetId == id) return;
    m_targetId = id;
    load();
}

// The sheet's state starts from the target and is not reloaded from the store afterwards.
void ProfileEditorModel::load()
{
    // With no app, an empty id or an id the store doesn't know, m_record stays empty and the sheet
    // is in create mode.
    m_record = m_app && !m_targetId.isEmpty() ? m_app->env()->profiles().profile(m_targetId) : std::nullopt;
    if (m_record) {
        m_name = m_record->name;
        m_symbol = m_record->avatarSymbol;
        m_colorHex = m_record->colorHex;
        m_isKids = m_record->isKids;
        // An empty stored code counts as no code, the same rule the gate uses for its locked
        // tiles.
        m_pin = m_record->pin && !m_record->pin->isEmpty() ? m_record->pin : std::nullopt;
    }
    // Every property may have changed, so every notification fires, even when no record was found.
    Q_EMIT targetChanged();
    Q_EMIT nameChanged();
    Q_EMIT symbolChanged();
    Q_EMIT colorChanged();
    Q_EMIT isKidsChanged();
    Q_EMIT pinChanged();
    Q_EMIT canDeleteChanged();
}

QString ProfileEditorModel::title() const
{
    return isCreate() ? ProfileHeadings::newProfile() : ProfileHeadings::editProfile();
}

QString ProfileEditorModel::saveTitle() const { return isCreate() ? ProfileHeadings::create() : ProfileHeadings::save(); }

void ProfileEditorModel::setName(const QString& name)
{
    if (m_name == name) return;
    m_name = name;
    Q_EMIT nameChanged();
}

// The same trim as in save, so the enabled button and save's own check always agree.
bool ProfileEditorModel::canSave() const { return !trimSpacesAndTabs(m_name).isEmpty(); }

void ProfileEditorModel::setSymbol(const QString& symbol)
{
    if (m_symbol == symbol) return;
    m_symbol = symbol;
    Q_EMIT symbolChanged();
}

QColor ProfileEditorModel::color() const { return colorOf(m_colorHex); }

void ProfileEditorModel::selectColor(int index)
{
    const auto& palette = ProfileAvatar::colors();
    // An index outside the palette, or the colour already chosen, leaves everything unchanged and
    // emits nothing.
    if (index < 0 || index >= int(palette.size()) || palette[std::size_t(index)] == m_colorHex) return;
    m_colorHex = palette[std::size_t(index)];
    Q_EMIT colorChanged();
}

void ProfileEditorModel::setIsKids(bool kids)
{
    if (m_isKids == kids) return;
    m_isKids = kids;
    Q_EMIT isKidsChanged();
    // Only the default pair of symbols is swapped; a symbol picked by hand stays as it is.
    if (kids && m_symbol == kPersonSymbol) setSymbol(kKidsSymbol);
    if (!kids && m_symbol == kKidsSymbol) setSymbol(kPersonSymbol);
}

bool ProfileEditorModel::canDelete() const
{
    // Needs a loaded record and at least two stored profiles: with one profile, 1 < 2 gives false,
    // so the last profile can't be deleted.
    return m_record && m_app && m_app->env()->profiles().profiles().size() >= 2;
}

QStringList ProfileEditorModel::symbols() const
{
    const auto& all = ProfileAvatar::symbols();
    return QStringList(all.begin(), all.end());
}

void ProfileEditorModel::setLockEnabled(bool on)
{
    if (on) {
        // Turning the lock on only opens the code sheet; hasPin stays false until pinEntered
        // brings a code.
        setSettingPin(true);
    } else {
        setPin(std::nullopt);
    }
}

void ProfileEditorModel::changePin() { setSettingPin(true); }

void ProfileEditorModel::pinEntered(const QString& code)
{
    // The new code is kept in the clear until save passes it to the store.
    setPin(code);
    setSettingPin(false);
}

void ProfileEditorModel::cancelPin() { setSettingPin(false); }

void ProfileEditorModel::save()
{
    const QString trimmed = trimSpacesAndTabs(m_name);
    // Same test as canSave; with no usable name or no app nothing is written and the sheet stays
    // open.
    if (trimmed.isEmpty() || !m_app) return;
    ProfileStore& store = m_app->env()->profiles();
    if (m_record) {
        // Starting from the loaded record keeps its id and every field this sheet doesn't edit; an
        // unchanged m_pin passes the stored value back as it was.
        ProfileRecord edited = *m_record;
        edited.name = trimmed;
        edited.avatarSymbol = m_symbol;
        edited.colorHex = m_colorHex;
        edited.isKids = m_isKids;
        edited.pin = m_pin;
        store.update(edited);
    } else {
        store.create(trimmed, m_symbol, m_colorHex, m_isKids, m_pin);
    }
    finish();
}

void ProfileEditorModel::cancel() { Q_EMIT closeRequested(); }

void ProfileEditorModel::askDelete()
{
    if (canDelete()) setConfirmDelete(true);
}

void ProfileEditorModel::cancelDelete() { setConfirmDelete(false); }

void ProfileEditorModel::confirmDeletion()
{
    // The confirmation closes first, so it also closes when there is nothing to delete.
    setConfirmDelete(false);
    if (!m_record || !m_app) return;
    const QString id = m_record->id;
    m_app->env()->profiles().remove(id);
    // The record is looked up again, so the active profile is switched away only when the store
    // really removed it.
    const bool gone = !m_app->env()->profiles().profile(id);
    if (gone && m_app->profile() && m_app->profile()->id == id) m_app->switchProfile();
    finish();
}

// The caller closes the sheet on `closeRequested`, which may destroy this model.
void ProfileEditorModel::finish()
{
    // The QPointer becomes null if a committed handler destroyed the model, and then
    // closeRequested is not emitted.
    const QPointer<ProfileEditorModel> self(this);
    Q_EMIT committed();
    if (self) Q_EMIT closeRequested();
}

void ProfileEditorModel::setPin(std::optional<QString> pin)
{
    if (m_pin == pin) return;
    const bool had = hasPin();
    m_pin = std::move(pin);
    // Only hasPin is exposed, so swapping one code for another emits nothing; pinChanged fires
    // only when a code appears or disappears.
    if (had != hasPin()) Q_EMIT pinChanged();
}

void ProfileEditorModel::setSettingPin(bool on)
{
    if (m_settingPin == on) return;
    m_settingPin = on;
    Q_EMIT settingPinChanged();
}

void ProfileEditorModel::setConfirmDelete(bool on)
{
    if (m_confirmDelete == on) return;
    m_confirmDelete = on;
    Q_EMIT confirmDeleteChanged();
}

} // namespace vezl
