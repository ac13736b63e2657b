/*
 * Wraps the platform updater for QML. Availability changes are re-read on a later main-loop turn
 * and published only when they differ. A check runs as a detached coroutine whose outcome is
 * stored together with an Arabic description for the panel.
 */
#include "app/App/UpdaterController.h"

#include "platform/Dispatch/Spawn.h"

#include <QPointer>
#include <QTimer>

#include <utility>

namespace vezl {

UpdaterController::UpdaterController(plat::Updater::Options options, QObject* parent)
    : QObject(parent)
    , m_updater(std::make_unique<plat::Updater>(std::move(options)))
{
    connect(m_updater.get(), &plat::Updater::canCheckForUpdatesChanged, this, &UpdaterController::availabilityChanged);
    availabilityChanged(); // the initial reading, delivered like every later one
}

UpdaterController::~UpdaterController() = default;

void UpdaterController::availabilityChanged()
{
    // The zero-delay timer is bound to this object, so a pending read is dropped if the controller
    // is destroyed first.
    QTimer::singleShot(0, this, [this] { setCanCheckForUpdates(m_updater->canCheckForUpdates()); });
}

void UpdaterController::setCanCheckForUpdates(bool value)
{
    if (m_canCheckForUpdates == value) return;
    m_canCheckForUpdates = value;
    Q_EMIT canCheckForUpdatesChanged();
}

void UpdaterController::checkForUpdates()
{
    // Clearing the old text first lets the panel show nothing while the new check runs.
    if (!m_resultText.isEmpty()) {
        m_resultText.clear();
        Q_EMIT resultChanged();
    }
    // The coroutine may outlive the controller. The guarded pointer is tested before and after the
    // await, so a destroyed controller is never touched.
    QPointer<UpdaterController> self(this);
    plat::spawn([self]() -> QCoro::Task<> {
        if (!self) co_return;
        const plat::Updater::Result result = co_await self->m_updater->checkForUpdates();
        if (self) self->setResult(result);
    });
}

void UpdaterController::setResult(const plat::Updater::Result& result)
{
    m_lastOutcome = result.outcome;
    m_resultText = describe(result);
    Q_EMIT resultChanged();
}

QString UpdaterController::describe(const plat::Updater::Result& result)
{
    using Outcome = plat::Updater::Outcome;
    switch (result.outcome) {
    case Outcome::updateAvailable: return QStringLiteral("يتوفر إصدار أحدث: %1").arg(result.latestVersion);
    case Outcome::upToDate: return QStringLiteral("أنت تستخدم أحدث إصدار.");
    case Outcome::unreachable: return QStringLiteral("تعذّر الوصول إلى خادم التحديثات.");
    case Outcome::malformedFeed: return QStringLiteral("ردّ خادم التحديثات غير صالح.");
    case Outcome::notConfigured: return QStringLiteral("لا يمكن التحقق من التحديثات: لم يُضبط عنوان التحديثات.");
    case Outcome::alreadyChecking: return QStringLiteral("يجري التحقق من التحديثات الآن.");
    }
    // Reached only for a value outside the listed outcomes, which yields empty text.
    return {};
}

} // namespace vezl
