/*
 * Keeps a copy of the active profile record, re-read when the environment signals a change, and
 * announces every property through the single changed signal. The getters read only that copy and
 * fall back to a fixed name, symbol and colour without a record.
 */
#include "app/Screens/Settings/ProfileCardModel.h"

namespace vezl {

ProfileCardModel::ProfileCardModel(QObject* parent)
    : QObject(parent)
{
}

void ProfileCardModel::setEnv(AppEnvironment* env)
{
    if (m_env == env) return;
    disconnect(m_watch);
    m_env = env;
    if (m_env) {
        m_watch = connect(m_env, &AppEnvironment::activeProfileRecordChanged, this, &ProfileCardModel::reread);
    }
    reread();
}

void ProfileCardModel::reread()
{
    auto record = m_env ? m_env->activeProfileRecord() : std::nullopt;
    // Only signal-driven calls with an unchanged record are skipped; a direct call from setEnv
    // always emits, since changed is also the env property's notifier.
    if (record == m_record && sender()) return;
    m_record = std::move(record);
    Q_EMIT changed();
}

QString ProfileCardModel::name() const { return m_record ? m_record->name : QStringLiteral("—"); }

QString ProfileCardModel::symbol() const { return m_record ? m_record->avatarSymbol : QStringLiteral("person.fill"); }

QColor ProfileCardModel::color() const
{
    const std::uint32_t hex = m_record ? m_record->colorHex : fallbackColor;
    // The top byte is dropped, e.g. 0xFF37474F gives 0x37474F.
    return QColor::fromRgb(hex & 0xFFFFFFu);
}

} // namespace vezl
