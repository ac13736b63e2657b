#pragma once
// AboutSettingsModel: the about card: the version ("short (build)"), the update check (posted
// as "vezl.checkForUpdates", which the application answers; nothing is shown here) and the
// open-source licences page, opened in the default browser. Main thread only.
#include "app/App/VezlApp.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class AboutSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::VezlApp* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    static constexpr const char* kLicencesPage = "https://vezl.app/licenses";

    explicit AboutSettingsModel(QObject* parent = nullptr);

    VezlApp* app() const { return m_app; }
    void setApp(VezlApp* app);
    static QString version();

    // "تحقق الآن": one notification per press.
    Q_INVOKABLE void checkForUpdates();
    // "عرض".
    Q_INVOKABLE void openLicences();

Q_SIGNALS:
    void appChanged();

private:
    QPointer<VezlApp> m_app;
};

} // namespace vezl
