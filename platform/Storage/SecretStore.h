#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <optional>

namespace plat {

// Where tokens live (Trakt, debrid): the desktop keyring through QtKeychain (Secret Service
// or KWallet), or, when no keyring answers (headless machines, CI), a JSON file of mode 0600
// in a 0700 folder that holds nothing else. Secrets are never written to the preferences or
// the cloud store, and this class never logs a value.
//
// The backend is chosen once per instance by a probe on first use: no session bus configured
// means the file at once; otherwise the bus connection and one keyring read must each answer
// within `keyringWait`, else the file is used. The probe never blocks the calling thread: the
// bus is first contacted from a helper thread.
//
// Threads: create and use on the main thread (coroutines on its event loop); results are
// delivered there. Failures: read gives nothing, write/remove give false, each logged
// without the value; a keyring operation that does not finish within `operationWait` fails.
// A corrupt fallback file is copied to "secrets.json.unreadable" before it is rewritten.
class SecretStore : public QObject {
    Q_OBJECT
public:
    enum class Backend { keyring, file };

    struct Options {
        QString service = QStringLiteral("vezl");
        QString fallbackFolder;                         // empty: $XDG_DATA_HOME/vezl/secrets
        bool useKeyring = true;                         // false: the file only
        std::chrono::milliseconds keyringWait{3000};    // the probe's bound
        std::chrono::milliseconds operationWait{60000}; // a keyring call's bound (unlock prompts)
    };

    explicit SecretStore(Options options, QObject* parent = nullptr);
    ~SecretStore() override;

    static QString standardFallbackFolder();
    QString fallbackFilePath() const;

    QCoro::Task<Backend> backend();
    QCoro::Task<std::optional<QByteArray>> read(QString key);
    QCoro::Task<bool> write(QString key, QByteArray value);
    QCoro::Task<bool> remove(QString key);

Q_SIGNALS:
    void backendChosen();
    void busChecked(bool connected);

private:
    QCoro::Task<void> probe();
    QCoro::Task<bool> busAnswers();
    static bool sessionBusConfigured();

    // The fallback file, loaded on first use.
    bool loadFile();
    bool saveFile();

    const Options m_options;
    enum class ProbeState { idle, running, done } m_probe = ProbeState::idle;
    Backend m_backend = Backend::file;

    bool m_fileLoaded = false;
    bool m_fileWritable = true;
    std::map<QString, QByteArray> m_fileValues;
};

} // namespace plat
