/*
 * Drives the account-link sheet from the environment's auth state and sync service. Auth changes
 * reach state, userCode and username through stateChanged. Sync start, sync end and a new
 * last-sync time all reach syncChanged, which also recomputes lastSyncText. The copy check mark is
 * the model's own state, reset by a timer on the injected scheduler.
 */
#include "app/Screens/Settings/TraktSheetModel.h"

#include "app/Screens/Settings/SettingsText.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/System/UrlOpener.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace vezl {

TraktSheetModel::TraktSheetModel(QObject* parent)
    : QObject(parent)
    , m_scheduler(&plat::Scheduler::system())
{
}

void TraktSheetModel::setEnv(AppEnvironment* env)
{
    if (m_env == env) return;
    for (const auto& c : std::as_const(m_watch)) disconnect(c);
    m_watch.clear();
    m_env = env;
    if (m_env) {
        TraktService& trakt = m_env->trakt();
        m_watch = {
            connect(&trakt.auth(), &TraktAuth::stateChanged, this, &TraktSheetModel::stateChanged),
            connect(&trakt, &TraktService::isSyncingChanged, this, &TraktSheetModel::syncChanged),
            connect(&trakt, &TraktService::lastSyncAtChanged, this, &TraktSheetModel::syncChanged),
        };
    }
    Q_EMIT envChanged();
    Q_EMIT stateChanged();
    Q_EMIT syncChanged();
}

void TraktSheetModel::setScheduler(plat::Scheduler& scheduler, Timings timings)
{
    m_scheduler = &scheduler;
    m_timings = timings;
}

QString TraktSheetModel::state() const
{
    const TraktLinkState* s = link();
    if (!s) return QStringLiteral("unlinked");
    switch (s->kind) {
    case TraktLinkState::Kind::pendingCode: return QStringLiteral("pending");
    case TraktLinkState::Kind::linked: return QStringLiteral("linked");
    case TraktLinkState::Kind::unlinked: return QStringLiteral("unlinked");
    }
    // Reached only for a kind outside the three cases, which is then shown as unlinked.
    return QStringLiteral("unlinked");
}

QString TraktSheetModel::userCode() const
{
    const TraktLinkState* s = link();
    return s && s->code ? s->code->userCode : QString();
}

QString TraktSheetModel::username() const
{
    const TraktLinkState* s = link();
    return s && s->isLinked() ? s->username : QString();
}

QString TraktSheetModel::copySymbol() const
{
    return m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
}

QString TraktSheetModel::openTitle()
{
    const QUrl page(QString::fromLatin1(kActivationPage));
    // The title is built from kActivationPage itself, so the shown text and the page that
    // openActivation opens cannot disagree.
    return QStringLiteral("فتح ") + page.toString(QUrl::RemoveScheme).mid(2); // without "//"
}

QString TraktSheetModel::syncTitle() const
{
    return syncing() ? QStringLiteral("جارٍ المزامنة…") : QStringLiteral("مزامنة الآن");
}

QString TraktSheetModel::lastSyncText() const
{
    if (!m_env) return {};
    const auto last = m_env->trakt().lastSyncAt();
    if (!last) return {};
    // Both times are in milliseconds, and the difference divided by 1000 gives seconds. For
    // example, a sync 90000 ms ago passes 90, which relativeTime truncates to one minute.
    const double now = double(plat::epochMs(m_env->clock()));
    const double at = double(m_env->trakt().lastSyncAtDate().toMSecsSinceEpoch());
    return QStringLiteral("آخر مزامنة: ") + SettingsText::relativeTime((now - at) / 1000.0);
}

void TraktSheetModel::appear()
{
    // The test compares against state()'s text, so a kind outside the known three also counts as
    // unlinked and starts a link.
    if (m_env && state() == u"unlinked") m_env->trakt().auth().startDeviceLink();
}

void TraktSheetModel::copyCode()
{
    const QString code = userCode();
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        // With no clipboard object the check mark is still shown.
        clipboard->clear();
        clipboard->setText(code);
    }
    setCopied(true);
    // The system scheduler fires on its own thread; the reset runs on the main thread, and only
    // while this sheet still exists.
    m_scheduler->schedule(m_timings.copyReset, [self = QPointer<TraktSheetModel>(this)] {
        plat::DispatchQueue::main().async([self] {
            if (self) self->setCopied(false);
        });
    });
}

void TraktSheetModel::openActivation() { plat::UrlOpener::open(QUrl(QString::fromLatin1(kActivationPage))); }

void TraktSheetModel::syncNow()
{
    // Unlike the card's action, a press made while a sync runs is dropped here.
    if (m_env && !syncing()) m_env->trakt().syncNow(QStringLiteral("settings"));
}

void TraktSheetModel::close()
{
    // The cancel runs whatever the state. done is emitted even without an environment, so the
    // sheet closes in every case.
    if (m_env) m_env->trakt().auth().cancelDeviceLink();
    Q_EMIT done();
}

void TraktSheetModel::unlink()
{
    if (m_env) m_env->trakt().auth().unlink();
    Q_EMIT done();
}

void TraktSheetModel::setCopied(bool on)
{
    if (m_copied == on) return;
    m_copied = on;
    Q_EMIT copiedChanged();
}

} // namespace vezl
