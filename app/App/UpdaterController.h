#pragma once
// UpdaterController: what the menu and the settings screen know of update checks. It holds the
// updater (plat::Updater over the configured version feed), publishes whether a user-initiated
// check may start, runs such a check and words its outcome in Arabic for the result panel.
//
// `canCheckForUpdates` follows the updater: each change of the updater's availability is read
// again from the updater on a later turn of the main loop, so it is false from construction
// until that first turn, and a controller destroyed meanwhile is never touched. Main thread.
#include "platform/System/Updater.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vezl {

class UpdaterController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the one update controller.")
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool configured READ configured CONSTANT)
    Q_PROPERTY(QString resultText READ resultText NOTIFY resultChanged)
public:
    // The in-process notification any part of the application posts to ask for a check.
    static constexpr const char* kCheckForUpdatesNotification = "vezl.checkForUpdates";

    explicit UpdaterController(plat::Updater::Options options, QObject* parent = nullptr);
    ~UpdaterController() override;

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool configured() const { return m_updater->isConfigured(); }
    const QString& resultText() const { return m_resultText; }
    plat::Updater::Outcome lastOutcome() const { return m_lastOutcome; }

    // Starts a user-initiated check; `resultChanged` tells when its outcome is known. Asked
    // while a check runs or without a feed, it reports that at once.
    Q_INVOKABLE void checkForUpdates();

    static QString describe(const plat::Updater::Result& result);

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void resultChanged();

private:
    void availabilityChanged();
    void setCanCheckForUpdates(bool value);
    void setResult(const plat::Updater::Result& result);

    std::unique_ptr<plat::Updater> m_updater;
    bool m_canCheckForUpdates = false;
    QString m_resultText;
    plat::Updater::Outcome m_lastOutcome = plat::Updater::Outcome::notConfigured;
};

} // namespace vezl
