/*
 * Routes every Qt message through one process-wide handler while a harness lives, and keeps the
 * warnings and worse (not debug or info) in a single static list. load and loadText add component
 * and file-write errors to the same list. The constructor clears the list and installs the
 * handler. The destructor destroys the root and the engine before it restores the previous
 * handler. One mutex guards the list and the sink pointer everywhere.
 */
#include "tests/support/QmlHarness.h"

#include <QFile>
#include <QQmlComponent>
#include <QUrl>

#include <mutex>

namespace vezl::test {

namespace {
std::mutex gHarnessMutex;
QStringList* gSink = nullptr;
QtMessageHandler gPrevious = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        std::lock_guard lock(gHarnessMutex);
        if (gSink && type != QtDebugMsg && type != QtInfoMsg) gSink->append(message);
    }
    // The previous handler runs outside the lock, so a previous handler that itself logs can
    // re-enter collect without deadlocking on the non-recursive mutex.
    if (gPrevious) gPrevious(type, context, message);
}

QStringList& store()
{
    // A function-local static, so the list exists before any handler call and outlives every
    // harness.
    static QStringList list;
    return list;
}
} // namespace

QmlHarness::QmlHarness()
    : m_engine(std::make_unique<QQmlEngine>())
{
    std::lock_guard lock(gHarnessMutex);
    store().clear();
    gSink = &store();
    // The engine prints its warnings through the message handler too, so the handler alone
    // sees each of them once.
    gPrevious = qInstallMessageHandler(collect);
}

QmlHarness::~QmlHarness()
{
    // Root before engine, and both before the handler is removed, so warnings printed while they
    // are destroyed are still recorded.
    m_root.reset();
    m_engine.reset();
    std::lock_guard lock(gHarnessMutex);
    qInstallMessageHandler(gPrevious);
    gSink = nullptr;
}

QObject* QmlHarness::load(const QString& url) { return load(url, {}); }

QObject* QmlHarness::load(const QString& url, const QVariantMap& initialProperties)
{
    const QUrl target = url.startsWith("qrc:") ? QUrl(url) : QUrl::fromLocalFile(url);
    QQmlComponent component(m_engine.get(), target);
    // Creating from a component with errors crashes in Qt 6.4 when initial properties are given.
    m_root.reset(component.isReady() ? component.createWithInitialProperties(initialProperties) : nullptr);
    if (!m_root) {
        std::lock_guard lock(gHarnessMutex);
        // When nothing was created, the component's errors join the same list, so warnings()
        // reports them together with the printed ones.
        for (const auto& e : component.errors()) store().append(e.toString());
    }
    return m_root.get();
}

QObject* QmlHarness::loadText(const QByteArray& qml, const QVariantMap& initialProperties)
{
    // The temporary folder is made on first use and then reused, so each loadText call truncates
    // and rewrites the same scene.qml.
    if (!m_sceneDir) m_sceneDir = std::make_unique<QTemporaryDir>();
    const QString path = m_sceneDir->filePath(QStringLiteral("scene.qml"));
    QFile file(path);
    // A short write or a failed flush counts as failure too, and it is reported through warnings()
    // like any other problem.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(qml) != qml.size() || !file.flush()) {
        std::lock_guard lock(gHarnessMutex);
        store().append(QStringLiteral("cannot write the scene to %1: %2").arg(path, file.errorString()));
        return nullptr;
    }
    file.close();
    return load(path, initialProperties);
}

QStringList QmlHarness::warnings() const
{
    std::lock_guard lock(gHarnessMutex);
    return store();
}

} // namespace vezl::test
