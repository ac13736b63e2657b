/*
 * Holds both debrid tokens in memory and copies each assignment to the secret store through one
 * writer coroutine that drains m_pending. On construction, load moves clear copies out of the
 * defaults and reads the remaining keys from the secret store asynchronously. Setters raise a
 * per-token assignment count, so the reader can see that a token was assigned while it waited and
 * leave it alone. m_pending is keyed by defaults key, so a queued write for a key is replaced by a
 * later one, and m_writerRunning keeps at most one writer loop going.
 */
#include "app/Data/Persistence/DebridTokenStore.h"

#include "platform/Dispatch/Spawn.h"

#include <QStringList>

namespace vezl {

namespace {

// A token as it is sent and kept: without surrounding whitespace; nothing when none is left.
std::optional<QString> trimmedToken(const std::optional<QString>& token)
{
    if (!token) return std::nullopt;
    QString trimmed = token->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

} // namespace

DebridTokenStore::DebridTokenStore(plat::Defaults& defaults, plat::SecretStore* secrets, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_secrets(secrets)
{
    load();
}

void DebridTokenStore::assign(std::optional<QString>& field, int& assignments, const std::optional<QString>& value,
                              void (DebridTokenStore::*notify)(), const char* key)
{
    // Counted before anything else, so a read already in flight sees the change and skips this
    // key.
    ++assignments;
    update(field, value, notify);
    // The field keeps the value as given; only the stored copy is trimmed, and a blank value
    // removes the secret instead of writing it.
    store(QString::fromLatin1(key), trimmedToken(value));
}

void DebridTokenStore::update(std::optional<QString>& field, const std::optional<QString>& value,
                              void (DebridTokenStore::*notify)())
{
    // An equal value emits nothing, but assign still counts it and still queues the write.
    const bool changed = field != value;
    field = value;
    if (changed) Q_EMIT(this->*notify)();
}

void DebridTokenStore::setRealDebridToken(const std::optional<QString>& value)
{
    assign(m_realDebridToken, m_realDebridAssignments, value, &DebridTokenStore::realDebridTokenChanged, realDebridKey);
}

void DebridTokenStore::setTorBoxToken(const std::optional<QString>& value)
{
    assign(m_torBoxToken, m_torBoxAssignments, value, &DebridTokenStore::torBoxTokenChanged, torBoxKey);
}

std::vector<DebridCredential> DebridTokenStore::credentials() const
{
    std::vector<DebridCredential> list;
    if (const auto token = trimmedToken(m_realDebridToken)) list.push_back({DebridProvider::realDebrid, *token});
    if (const auto token = trimmedToken(m_torBoxToken)) list.push_back({DebridProvider::torBox, *token});
    return list;
}

void DebridTokenStore::load()
{
    // Tokens an older version kept in the clear move to the secret store; the clear copy is
    // removed once the secret store holds them.
    const QString keys[] = {QString::fromLatin1(realDebridKey), QString::fromLatin1(torBoxKey)};
    QStringList toRead;
    for (const auto& key : keys) {
        auto& token = key == keys[0] ? m_realDebridToken : m_torBoxToken;
        const auto legacy = m_defaults.string(key);
        // A non-empty clear copy is taken at once and, with a secret store, queued for moving; the
        // defaults key is removed only after that write succeeds.
        if (legacy && !legacy->isEmpty()) {
            token = *legacy;
            if (m_secrets) store(key, trimmedToken(legacy));
        } else {
            // An empty clear copy is dropped only when a secret store exists; either way the key
            // is still read from the secret store.
            if (legacy && m_secrets) m_defaults.remove(key);
            toRead.append(key);
        }
    }
    // With no secret store, or with both tokens taken from the defaults, loading finishes
    // synchronously and loadedChanged is not emitted.
    if (!m_secrets || toRead.isEmpty()) {
        m_loaded = true;
        return;
    }
    // Snapshot of the counts: any setter call during the read raises a count, and the stored token
    // for that key is then ignored.
    const int realBefore = m_realDebridAssignments;
    const int torBefore = m_torBoxAssignments;
    plat::spawn([self = QPointer<DebridTokenStore>(this), secrets = m_secrets, toRead, realBefore,
                 torBefore]() -> QCoro::Task<> {
        for (const auto& key : toRead) {
            // Both the store and the secret store may be destroyed across each await, so the
            // QPointers are checked before and after it.
            if (!self || !secrets) co_return;
            const std::optional<QByteArray> stored = co_await secrets->read(key);
            if (!self) co_return;
            // A missing or empty secret leaves the field as it is, without emitting.
            if (!stored || stored->isEmpty()) continue;
            const std::optional<QString> token = QString::fromUtf8(*stored);
            if (key == QLatin1String(realDebridKey) && self->m_realDebridAssignments == realBefore) {
                self->update(self->m_realDebridToken, token, &DebridTokenStore::realDebridTokenChanged);
            } else if (key == QLatin1String(torBoxKey) && self->m_torBoxAssignments == torBefore) {
                self->update(self->m_torBoxToken, token, &DebridTokenStore::torBoxTokenChanged);
            }
        }
        if (!self) co_return;
        self->m_loaded = true;
        Q_EMIT self->loadedChanged();
    });
}

void DebridTokenStore::store(const QString& key, const std::optional<QString>& value)
{
    if (!m_secrets) return;
    // Assigning the same key twice before the writer reaches it queues only the latest value.
    m_pending[key] = value;
    if (!m_writerRunning) runWriter();
}

void DebridTokenStore::runWriter()
{
    m_writerRunning = true;
    plat::spawn([self = QPointer<DebridTokenStore>(this)]() -> QCoro::Task<> {
        while (self && !self->m_pending.empty() && self->m_secrets) {
            const auto first = self->m_pending.begin();
            const QString key = first->first;
            const std::optional<QString> value = first->second;
            // Erased before the await, so a value assigned during the write queues that key again
            // and the loop picks it up on a later round.
            self->m_pending.erase(first);
            QPointer<plat::SecretStore> secrets = self->m_secrets;
            bool stored = false;
            if (value)
                stored = co_await secrets->write(key, value->toUtf8());
            else
                stored = co_await secrets->remove(key);
            if (!self) co_return;
            // No clear copy stays behind once the secret store holds the token.
            if (stored) self->m_defaults.remove(key);
        }
        // Cleared only when the loop ends; until then store() just queues, and this one loop
        // writes every pending key.
        if (self) self->m_writerRunning = false;
    });
}

} // namespace vezl
