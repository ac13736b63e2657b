#pragma once
// AddonListModel: the installed add-ons of the active profile as the add-on card lists them, in
// stored order, each row identified by the add-on's id, with its switch and remove button. It
// follows the store: a change made here or elsewhere (the cloud mirror, an install) shows at
// once. A change that keeps the ids in order updates rows in place; any other resets the list.
// Main thread only.
#include "app/App/AppEnvironment.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class AddonListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::AppEnvironment* env READ env WRITE setEnv NOTIFY envChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, KindLabelRole, EnabledRole };
    Q_ENUM(Role)

    explicit AddonListModel(QObject* parent = nullptr);

    // "قنوات مباشرة" for a channel list, "إضافة بث" for a Stremio add-on.
    static QString kindLabel(StreamAddon::Kind kind);

    AppEnvironment* env() const { return m_env; }
    void setEnv(AppEnvironment* env);
    bool empty() const { return m_rows.empty(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row's switch and its remove button ("إزالة", no confirmation).
    Q_INVOKABLE void setEnabled(const QString& id, bool enabled);
    Q_INVOKABLE void remove(const QString& id);

Q_SIGNALS:
    void envChanged();
    void emptyChanged();

private:
    void follow();
    static QStringList idsOf(const std::vector<StreamAddon>& addons);

    QPointer<AppEnvironment> m_env;
    QMetaObject::Connection m_watch;
    std::vector<StreamAddon> m_rows;
};

} // namespace vezl
