/*
 * Exposes the subtitle preferences of the environment's store as QML properties. Every getter
 * reads the store on each call and every setter writes straight into it, so the model keeps no
 * copy of its own. setEnv ties the store's change signals to the model's signals, and each label
 * property is recomputed on the same signal as its value. Without an environment, getters return
 * fixed defaults and setters do nothing.
 */
#include "app/Screens/Settings/SubtitleSettingsModel.h"

#include "app/Screens/Settings/PrefsWatch.h"
#include "app/Screens/Settings/SettingsText.h"

namespace vezl {

// The two segment tables, in screen order. Each pair holds the stored code first and the shown
// label second; language and position hold these codes.
SubtitleSettingsModel::SubtitleSettingsModel(QObject* parent)
    : QObject(parent)
    , m_languageOptions({{QStringLiteral("ar"), QStringLiteral("العربية")}, {QStringLiteral("en"), QStringLiteral("الإنجليزية")}})
    , m_positionOptions({{QStringLiteral("bottom"), QStringLiteral("أسفل")}, {QStringLiteral("raised"), QStringLiteral("مرفوع")}})
{
}

void SubtitleSettingsModel::setEnv(AppEnvironment* env)
{
    if (m_env == env) return;
    m_env = env;
    // Each pair routes one store signal to the model signal of the same property, so a change made
    // anywhere reaches the bound controls. m_watch is handed over with the new store to hold those
    // connections.
    rewatchPrefs(this, m_watch, prefs(),
                 {
                     {&PrefsStore::subtitleLangChanged, &SubtitleSettingsModel::languageChanged},
                     {&PrefsStore::subtitleDefaultOnChanged, &SubtitleSettingsModel::autoOnChanged},
                     {&PrefsStore::subtitleScaleChanged, &SubtitleSettingsModel::scaleChanged},
                     {&PrefsStore::subtitleBoxOpacityChanged, &SubtitleSettingsModel::boxOpacityChanged},
                     {&PrefsStore::subtitleOutlineChanged, &SubtitleSettingsModel::outlineChanged},
                     {&PrefsStore::subtitlePositionChanged, &SubtitleSettingsModel::positionChanged},
                 });
}

QString SubtitleSettingsModel::language() const { return prefs() ? prefs()->subtitleLang() : QString(); }
void SubtitleSettingsModel::setLanguage(const QString& value)
{
    if (PrefsStore* p = prefs()) p->setSubtitleLang(value);
}

bool SubtitleSettingsModel::autoOn() const { return prefs() && prefs()->subtitleDefaultOn(); }
void SubtitleSettingsModel::setAutoOn(bool on)
{
    if (PrefsStore* p = prefs()) p->setSubtitleDefaultOn(on);
}

// With no environment this returns 1.0, the unscaled size. A stored 1.15 shows as "114%" in
// scaleLabel.
double SubtitleSettingsModel::scale() const { return prefs() ? prefs()->subtitleScale() : 1.0; }
void SubtitleSettingsModel::setScale(double value)
{
    if (PrefsStore* p = prefs()) p->setSubtitleScale(value);
}
QString SubtitleSettingsModel::scaleLabel() const { return SettingsText::percentLabel(scale()); }

// With no environment this returns 0.0, which boxOpacityLabel shows as "بدون" because it is below
// 0.02.
double SubtitleSettingsModel::boxOpacity() const { return prefs() ? prefs()->subtitleBoxOpacity() : 0.0; }
void SubtitleSettingsModel::setBoxOpacity(double value)
{
    if (PrefsStore* p = prefs()) p->setSubtitleBoxOpacity(value);
}
QString SubtitleSettingsModel::boxOpacityLabel() const { return SettingsText::boxOpacityLabel(boxOpacity()); }

bool SubtitleSettingsModel::outline() const { return prefs() && prefs()->subtitleOutline(); }
void SubtitleSettingsModel::setOutline(bool on)
{
    if (PrefsStore* p = prefs()) p->setSubtitleOutline(on);
}

QString SubtitleSettingsModel::position() const { return prefs() ? prefs()->subtitlePosition() : QString(); }
void SubtitleSettingsModel::setPosition(const QString& value)
{
    if (PrefsStore* p = prefs()) p->setSubtitlePosition(value);
}

} // namespace vezl
