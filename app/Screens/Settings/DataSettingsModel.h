#pragma once
// DataSettingsModel: the data card: erasing the active profile's watch history (after a
// confirmation; the Trakt account is not told of each entry) and the recent searches (at once).
// Main thread only.
#include "app/App/AppEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class DataSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::AppEnvironment* env READ env WRITE setEnv NOTIFY envChanged)
    // The confirmation "مسح كل سجل المشاهدة؟" is shown while this is true.
    Q_PROPERTY(bool confirmClearHistory READ confirmClearHistory NOTIFY confirmClearHistoryChanged)
public:
    explicit DataSettingsModel(QObject* parent = nullptr);

    AppEnvironment* env() const { return m_env; }
    void setEnv(AppEnvironment* env);
    bool confirmClearHistory() const { return m_confirmClearHistory; }

    // "مسح سجل المشاهدة": asks first.
    Q_INVOKABLE void askClearHistory();
    // The confirmation's "مسح".
    Q_INVOKABLE void clearHistory();
    // Its "إلغاء", or the dialog dismissed.
    Q_INVOKABLE void dismissClearHistory();
    // "مسح عمليات البحث".
    Q_INVOKABLE void clearSearches();

Q_SIGNALS:
    void envChanged();
    void confirmClearHistoryChanged();

private:
    void setConfirmClearHistory(bool on);

    QPointer<AppEnvironment> m_env;
    bool m_confirmClearHistory = false;
};

} // namespace vezl
