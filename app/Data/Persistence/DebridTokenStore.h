#pragma once
// DebridTokenStore: the Real-Debrid and TorBox tokens. They live in the secret store, never in
// the defaults: a token an older version kept there in the clear ("real_debrid_token",
// "torbox_token") is moved over and its clear copy removed once the secret store holds it.
// The stored tokens arrive from the secret store shortly after construction; a token assigned
// before then wins. Writes to the secret store run one after another in assignment order.
// Main thread only.
#include "app/Domain/DebridCredential.h"
#include "platform/Storage/Defaults.h"
#include "platform/Storage/SecretStore.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace vezl {

class DebridTokenStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* realDebridKey = "real_debrid_token";
    static constexpr const char* torBoxKey = "torbox_token";

    // `secrets` may be null (the tokens then live in memory only). `defaults` must outlive the
    // store.
    DebridTokenStore(plat::Defaults& defaults, plat::SecretStore* secrets, QObject* parent = nullptr);

    const std::optional<QString>& realDebridToken() const { return m_realDebridToken; }
    void setRealDebridToken(const std::optional<QString>& value);
    const std::optional<QString>& torBoxToken() const { return m_torBoxToken; }
    void setTorBoxToken(const std::optional<QString>& value);

    // One credential per token that is not blank once trimmed, Real-Debrid first.
    std::vector<DebridCredential> credentials() const;

    // True once the tokens were read from the secret store (at once without one).
    bool loaded() const { return m_loaded; }
    // True while token writes to the secret store are still running.
    bool writing() const { return m_writerRunning; }

Q_SIGNALS:
    void realDebridTokenChanged();
    void torBoxTokenChanged();
    void loadedChanged();

private:
    // Assigns and tells observers when the value changed.
    void update(std::optional<QString>& field, const std::optional<QString>& value, void (DebridTokenStore::*notify)());
    void assign(std::optional<QString>& field, int& assignments, const std::optional<QString>& value,
                void (DebridTokenStore::*notify)(), const char* key);
    void load();
    void store(const QString& key, const std::optional<QString>& value);
    void runWriter();

    plat::Defaults& m_defaults;
    QPointer<plat::SecretStore> m_secrets;
    std::optional<QString> m_realDebridToken;
    std::optional<QString> m_torBoxToken;

    // A token assigned before the stored one arrived wins: the reader compares these counts.
    int m_realDebridAssignments = 0;
    int m_torBoxAssignments = 0;
    bool m_loaded = false;
    std::map<QString, std::optional<QString>> m_pending;
    bool m_writerRunning = false;
};

} // namespace vezl
