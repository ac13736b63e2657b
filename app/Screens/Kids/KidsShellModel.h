#pragma once
// KidsShellModel: the kids shell's navigation and what its entries do. The tab shown
// ("browse" or "myList"), and the path of series pages pushed over it (last on top).
//
// - open(): a film plays at once through the application's playback target (episode 0, no
//   episode key, the film's poster) and nothing is pushed; a series pushes its page.
// - play(): an episode chosen on a series page plays through the same target.
// - Every tab press empties the path, also the press of the tab already shown.
// - `hovered`: the tab under the pointer; leaving a tab clears it only while it is that tab's.
// Main thread; set `app` once.
#include "app/App/VezlApp.h"
#include "app/Domain/DubbedSeries.h"
#include "app/Domain/Routes.h"
#include "app/UI/RowListModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vezl {

class KidsShellModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::VezlApp* app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(QString tab READ tab NOTIFY tabChanged)
    // The pushed series pages, bottom first; roles as KidsCatalogueModel's items.
    Q_PROPERTY(vezl::ListModelBase* pages READ pages CONSTANT)
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    // The tab under the pointer ("" when none).
    Q_PROPERTY(QString hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
public:
    explicit KidsShellModel(QObject* parent = nullptr);
    ~KidsShellModel() override;

    VezlApp* app() const { return m_app; }
    void setApp(VezlApp* app);
    const QString& tab() const { return m_tab; }
    ListModelBase* pages() const { return m_pages.get(); }
    int depth() const { return m_pages->count(); }
    const std::vector<DubbedSeries>& path() const { return m_pages->rows(); }

    // The route a film of the catalogue plays with.
    static DubbedPlayRoute filmRoute(const DubbedSeries& film, const QString& baseUrl);

    void open(const DubbedSeries& entry);
    // A DubbedSeries in a QVariant (a grid's `chosen`); anything else is ignored.
    Q_INVOKABLE void open(const QVariant& entry);
    void play(const DubbedPlayRoute& route);
    // A DubbedPlayRoute in a QVariant (a series page's `playChosen`); anything else is ignored.
    Q_INVOKABLE void play(const QVariant& route);
    // Removes the top page; nothing when none is pushed.
    Q_INVOKABLE void back();
    // An unknown tab is ignored; the path empties all the same.
    Q_INVOKABLE void selectTab(const QString& tab);
    const QString& hovered() const { return m_hovered; }
    void setHovered(const QString& tab);
    // The pointer left the tab `tab`: the hover clears only when it is that tab's.
    Q_INVOKABLE void leaveTab(const QString& tab);

Q_SIGNALS:
    void appChanged();
    void tabChanged();
    void depthChanged();
    void hoveredChanged();

private:
    void setPath(std::vector<DubbedSeries> path);

    QPointer<VezlApp> m_app;
    QString m_tab = QStringLiteral("browse");
    QString m_hovered;
    std::unique_ptr<RowListModel<DubbedSeries>> m_pages;
};

} // namespace vezl
