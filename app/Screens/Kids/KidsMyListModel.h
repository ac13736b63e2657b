#pragma once
// KidsMyListModel: the kids My List tab: the dubbed list, newest addition first, kept in step
// with its store (an add on a series page or a removal here shows at once). A chosen tile
// leaves through `chosen` as a DubbedSeries in a QVariant; remove() takes a tile off the list.
// Main thread; set `env` once.
#include "app/App/AppEnvironment.h"
#include "app/UI/RowListModel.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vezl {

class KidsMyListModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::AppEnvironment* env READ env WRITE setEnv NOTIFY envChanged)
    // Roles as KidsCatalogueModel's items; keyed by the list's key ("series:<id>", "movie:<id>").
    Q_PROPERTY(vezl::ListModelBase* entries READ entries CONSTANT)
public:
    explicit KidsMyListModel(QObject* parent = nullptr);
    ~KidsMyListModel() override;

    AppEnvironment* env() const { return m_env; }
    void setEnv(AppEnvironment* env);
    ListModelBase* entries() const { return m_entries.get(); }

    Q_INVOKABLE void open(int row);
    Q_INVOKABLE void remove(int row);

Q_SIGNALS:
    void envChanged();
    void chosen(const QVariant& series);

private:
    void refresh();

    QPointer<AppEnvironment> m_env;
    QMetaObject::Connection m_watch;
    std::unique_ptr<RowListModel<DubbedSeries>> m_entries;
};

} // namespace vezl
