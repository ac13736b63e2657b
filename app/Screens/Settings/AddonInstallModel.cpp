/*
 * Runs an add-on install as a spawned coroutine. install checks the trimmed link, then raises
 * checking and the status line; resolve turns the link into an add-on or a failure message. The
 * add-on is stored in the preferences before the form is looked at, so storing doesn't depend on
 * the form still existing. Only the end of the coroutine lowers checking again.
 */
#include "app/Screens/Settings/AddonInstallModel.h"

#include "app/Data/Streaming/AddonInstallError.h"
#include "platform/Dispatch/Spawn.h"

namespace vezl {

namespace {

// On success addon is set; otherwise failure holds the message for the status line.
struct InstallResult {
    std::optional<StreamAddon> addon;
    QString failure;
};

// The awaited add-on goes into a named local before it is returned: g++ 12 mishandles a
// co_await inside an aggregate's braces (the temporary is destroyed twice).
QCoro::Task<InstallResult> resolve(const AddonInstaller& installer, QString link, StreamAddon::Kind kind)
{
    InstallResult result;
    try {
        if (kind == StreamAddon::Kind::m3u) {
            // A channel list is resolved at once without awaiting; only the other kind suspends
            // here.
            result.addon = AddonInstaller::resolveM3U(link, std::nullopt);
        } else {
            StreamAddon addon = co_await installer.resolveStremio(link);
            result.addon = std::move(addon);
        }
        co_return result;
    } catch (const AddonInstallError& error) {
        co_return InstallResult{std::nullopt, error.description()};
    } catch (const plat::CancellationError&) {
        // Cancellation is passed on to the spawned task instead of becoming a message; any other
        // exception gets the generic failure text.
        throw;
    } catch (const std::exception&) {
        co_return InstallResult{std::nullopt, AddonInstallModel::otherFailureMessage()};
    }
}

} // namespace

AddonInstallModel::AddonInstallModel(QObject* parent)
    : QObject(parent)
{
}

void AddonInstallModel::setEnv(AppEnvironment* env)
{
    if (m_env == env) return;
    m_env = env;
    Q_EMIT envChanged();
}

void AddonInstallModel::setKind(const QString& raw)
{
    const auto kind = StreamAddon::kindFromRaw(raw);
    // A raw kind that isn't known leaves the current kind unchanged.
    if (!kind || *kind == m_kind) return;
    m_kind = *kind;
    Q_EMIT kindChanged();
}

QString AddonInstallModel::placeholder() const
{
    return m_kind == StreamAddon::Kind::m3u ? QStringLiteral("https://…/index.m3u")
                                            : QStringLiteral("https://…/manifest.json");
}

void AddonInstallModel::setUrl(const QString& url)
{
    if (m_url == url) return;
    m_url = url;
    Q_EMIT urlChanged();
}

QString AddonInstallModel::buttonTitle() const
{
    return m_checking ? QStringLiteral("جارٍ التحقق…") : QStringLiteral("تثبيت");
}

void AddonInstallModel::install()
{
    // Only the sent link is trimmed; the field keeps what was typed.
    const QString link = m_url.trimmed();
    if (link.isEmpty()) {
        setStatus(emptyLinkMessage());
        return;
    }
    if (m_checking || !m_env) return;
    // checking is raised before the spawn, so a second press during the check returns at the guard
    // above.
    setChecking(true);
    setStatus(checkingMessage());
    // Only guarded references wait in the task: the form may go (the section changes) and the
    // container with it (the program quits) before the manifest answers.
    plat::spawn([self = QPointer<AddonInstallModel>(this), env = m_env, link, kind = m_kind]() -> QCoro::Task<> {
        // env is a QPointer copy, so it can be tested again after each suspension.
        if (!env) co_return;
        const InstallResult result = co_await resolve(env->addonInstaller(), link, kind);
        // env is tested again after the await because the container can be gone by the time the
        // answer comes.
        if (env && result.addon) env->prefs().upsertAddon(*result.addon);
        if (!self) co_return;
        if (result.addon) {
            self->setUrl(QString());
            self->setStatus(installedMessage(result.addon->name));
        } else {
            // The field keeps the link after a failure so it can be corrected.
            self->setStatus(result.failure);
        }
        self->setChecking(false);
    });
}

void AddonInstallModel::setStatus(const QString& status)
{
    if (m_status == status) return;
    m_status = status;
    Q_EMIT statusChanged();
}

void AddonInstallModel::setChecking(bool on)
{
    if (m_checking == on) return;
    m_checking = on;
    Q_EMIT checkingChanged();
}

} // namespace vezl
