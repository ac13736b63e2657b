/*
 * Chooses the keyring or a fallback file once, through probe, then sends read, write and remove to
 * that backend. The first backend() call starts the probe, calls during it wait for backendChosen,
 * and later calls get the stored choice at once. Keyring work goes through runJob, which bounds
 * each QtKeychain job by a time-out. File work goes through loadFile, which reads the file once
 * into m_fileValues, and saveFile, which rewrites the whole file as JSON of base64 strings.
 */
#include "platform/Storage/SecretStore.h"

#include "platform/Storage/StorageLog.h"

#include "platform/Storage/AtomicFile.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <thread>

#include <pthread.h>

namespace plat {

namespace {

// The probe reads this entry; both a found and a not-found answer prove the keyring works.
constexpr auto kProbeKey = "vezl-keyring-probe";
constexpr auto kFileName = "secrets.json";

// finished stays false when the time-out passed, and error starts as OtherError, so an unfinished
// outcome never reads as success.
struct JobOutcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorText;
    QByteArray data;
};

// Runs a keychain job with a bound. The job is started from the event loop, after the
// coroutine waits for it, because a keychain without a backend reports at once from start().
QCoro::Task<JobOutcome> runJob(QKeychain::Job* job, std::chrono::milliseconds limit)
{
    // Auto-delete is off so the job survives its finished signal long enough for its error and
    // data to be read; it is deleted later instead.
    job->setAutoDelete(false);
    QTimer::singleShot(0, job, [job] { job->start(); });
    // With a time-out, qCoro gives an empty result when finished does not arrive in time.
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, limit);
    JobOutcome out;
    if (!finished) {
        // Still running inside the keyring: let it delete itself if it ever ends.
        job->setAutoDelete(true);
        co_return out;
    }
    out.finished = true;
    out.error = job->error();
    out.errorText = job->errorString();
    // Only read jobs carry data; write and delete outcomes leave it empty.
    if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(job)) out.data = reader->binaryData();
    job->deleteLater();
    co_return out;
}

} // namespace

SecretStore::SecretStore(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

SecretStore::~SecretStore() = default;

QString SecretStore::standardFallbackFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vezl/secrets";
}

QString SecretStore::fallbackFilePath() const
{
    const QString folder = m_options.fallbackFolder.isEmpty() ? standardFallbackFolder() : m_options.fallbackFolder;
    return folder + "/" + kFileName;
}

// Only inspects configuration and never contacts the bus: an address in the environment, or a
// "bus" entry under XDG_RUNTIME_DIR.
bool SecretStore::sessionBusConfigured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + "/bus");
}

QCoro::Task<bool> SecretStore::busAnswers()
{
    // The first contact with the session bus blocks until the bus answers (up to libdbus's
    // own long time-out), so it happens on a helper thread while this coroutine waits with
    // its own bound.
    QPointer<SecretStore> self(this);
    // The detached thread holds only a QPointer copy. The check runs on the main thread through
    // the application object, so a result arriving after the store is destroyed is dropped.
    std::thread([self] {
        pthread_setname_np(pthread_self(), "plat.secrets.bus");
        const bool connected = QDBusConnection::sessionBus().isConnected();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, connected] {
                if (self) Q_EMIT self->busChecked(connected);
            },
            Qt::QueuedConnection);
    }).detach();
    // An answer later than keyringWait is ignored, and the time-out counts as no bus.
    const auto connected = co_await qCoro(this, &SecretStore::busChecked, m_options.keyringWait);
    co_return connected.value_or(false);
}

QCoro::Task<void> SecretStore::probe()
{
    // Set before the first await, so a concurrent backend() call waits on backendChosen instead of
    // starting a second probe.
    m_probe = ProbeState::running;
    QPointer<SecretStore> self(this);
    Backend chosen = Backend::file;
    if (m_options.useKeyring && sessionBusConfigured()) {
        const bool bus = co_await busAnswers();
        if (!self) co_return;
        if (bus) {
            auto* job = new QKeychain::ReadPasswordJob(m_options.service);
            job->setKey(kProbeKey);
            const JobOutcome outcome = co_await runJob(job, m_options.keyringWait);
            if (!self) co_return;
            // Any other error, or a read that did not finish in time, leaves the file chosen.
            if (outcome.finished && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound))
                chosen = Backend::keyring;
        }
    }
    m_backend = chosen;
    m_probe = ProbeState::done;
    qCInfo(lcStorage) << (chosen == Backend::keyring ? "secrets kept in the desktop keyring"
                                                     : "no keyring answered: secrets kept in a private file");
    // Wakes the backend() calls that arrived while the probe was running.
    Q_EMIT backendChosen();
}

QCoro::Task<SecretStore::Backend> SecretStore::backend()
{
    if (m_probe == ProbeState::done) co_return Backend(m_backend);
    QPointer<SecretStore> self(this);
    if (m_probe == ProbeState::idle)
        co_await probe();
    else
        co_await qCoro(this, &SecretStore::backendChosen);
    // A store destroyed while waiting yields the file backend without touching members.
    if (!self) co_return Backend::file;
    const Backend chosen = m_backend;
    co_return chosen;
}

QCoro::Task<std::optional<QByteArray>> SecretStore::read(QString key)
{
    QPointer<SecretStore> self(this);
    const Backend chosen = co_await backend();
    if (!self) co_return std::nullopt;
    if (chosen == Backend::file) {
        // loadFile's result is not checked: whatever entries it could parse are still readable,
        // even from a file that will not be rewritten.
        loadFile();
        const auto it = m_fileValues.find(key);
        if (it == m_fileValues.end()) co_return std::nullopt;
        // A copy made here: QCoro 0.8's converting co_return moves from an lvalue operand.
        co_return std::optional<QByteArray>(it->second);
    }
    auto* job = new QKeychain::ReadPasswordJob(m_options.service);
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job, m_options.operationWait);
    if (!outcome.finished) {
        qCWarning(lcStorage) << "keyring read timed out";
        co_return std::nullopt;
    }
    // A missing entry gives nothing silently; only other errors are logged.
    if (outcome.error == QKeychain::NoError) co_return outcome.data;
    if (outcome.error != QKeychain::EntryNotFound) qCWarning(lcStorage) << "keyring read failed:" << outcome.errorText;
    co_return std::nullopt;
}

QCoro::Task<bool> SecretStore::write(QString key, QByteArray value)
{
    QPointer<SecretStore> self(this);
    const Backend chosen = co_await backend();
    if (!self) co_return false;
    if (chosen == Backend::file) {
        loadFile();
        // The value is kept in memory first, and the result reports only whether the file was
        // rewritten.
        m_fileValues[key] = value;
        co_return saveFile();
    }
    auto* job = new QKeychain::WritePasswordJob(m_options.service);
    job->setKey(key);
    job->setBinaryData(value);
    const JobOutcome outcome = co_await runJob(job, m_options.operationWait);
    if (outcome.finished && outcome.error == QKeychain::NoError) co_return true;
    qCWarning(lcStorage) << "keyring write failed:"
                         << (outcome.finished ? outcome.errorText : QStringLiteral("timed out"));
    co_return false;
}

QCoro::Task<bool> SecretStore::remove(QString key)
{
    QPointer<SecretStore> self(this);
    const Backend chosen = co_await backend();
    if (!self) co_return false;
    if (chosen == Backend::file) {
        loadFile();
        // Removing an absent key succeeds without rewriting the file.
        if (m_fileValues.erase(key) == 0) co_return true;
        co_return saveFile();
    }
    auto* job = new QKeychain::DeletePasswordJob(m_options.service);
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job, m_options.operationWait);
    // A keyring entry already missing counts as removed.
    if (outcome.finished && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound))
        co_return true;
    qCWarning(lcStorage) << "keyring delete failed:"
                         << (outcome.finished ? outcome.errorText : QStringLiteral("timed out"));
    co_return false;
}

bool SecretStore::loadFile()
{
    // The file is read once; later calls only repeat whether it may be rewritten.
    if (m_fileLoaded) return m_fileWritable;
    m_fileLoaded = true;
    const QString path = fallbackFilePath();
    QByteArray bytes;
    switch (AtomicFile::read(path, bytes)) {
    // A missing file means an empty store that may be created.
    case AtomicFile::ReadStatus::missing: return true;
    // A failed read loads nothing and marks the file as never to be rewritten, so saveFile cannot
    // overwrite it.
    case AtomicFile::ReadStatus::failed: m_fileWritable = false; return false;
    case AtomicFile::ReadStatus::ok: break;
    }
    bool intact = true;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // A parse error or a non-object document counts as intact only when the file is blank; e.g. an
    // empty or whitespace-only file gives an empty map and is not kept aside.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) intact = bytes.trimmed().isEmpty();
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QByteArray encoded = it.value().toString().toLatin1();
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        // The isString test is needed because toString of a non-string gives "", which decodes as
        // valid empty base64. Bad entries are skipped while good ones are still loaded.
        if (!it.value().isString() || !decoded) {
            intact = false;
            continue;
        }
        m_fileValues[it.key()] = *decoded;
    }
    if (!intact) {
        qCWarning(lcStorage) << "secret file partly unreadable";
        // When the unreadable content cannot be copied aside, the file is never rewritten, so
        // nothing in it is lost.
        if (AtomicFile::keepAside(path, bytes).isEmpty()) m_fileWritable = false;
    }
    return m_fileWritable;
}

bool SecretStore::saveFile()
{
    if (!m_fileWritable) {
        qCWarning(lcStorage) << "not rewriting a secret file that could not be kept aside";
        return false;
    }
    QJsonObject root;
    // Values are base64 text so any bytes survive JSON; the whole map is rewritten each time.
    for (const auto& [key, value] : m_fileValues) root[key] = QString::fromLatin1(value.toBase64());
    return AtomicFile::write(fallbackFilePath(), QJsonDocument(root).toJson(QJsonDocument::Compact));
}

} // namespace plat
