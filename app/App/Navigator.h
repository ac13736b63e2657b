#pragma once
// Navigator: the navigation state of the main shell: the section shown, the pages pushed over
// it (last on top) and the request to open the paste-a-link sheet. The application owns one;
// the shell, the menu commands and the player's close action all move it.
//
// Setters tell observers only when the value changes (paths compared route by route);
// `clearPath` always tells them, as an in-place emptying does. Main thread only.
#include "app/App/RouteTable.h"
#include "app/Domain/ContentType.h"
#include "app/Domain/Routes.h"
#include "app/UI/RowListModel.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace vezl {

class Navigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the one navigator.")
    // The section's raw value ("home", "search", "categories", "myList", "liveTV", "settings").
    Q_PROPERTY(QString section READ sectionName WRITE setSectionName NOTIFY sectionChanged)
    // The route table's entry of the section: its tab title and the page that shows it.
    Q_PROPERTY(QString sectionTitle READ sectionTitle NOTIFY sectionChanged)
    Q_PROPERTY(QUrl sectionPage READ sectionPage NOTIFY sectionChanged)
    // Every section in tab order; roles "key", "title", "page".
    Q_PROPERTY(vezl::ListModelBase* sections READ sections CONSTANT)
    Q_PROPERTY(int depth READ depth NOTIFY pathChanged)
    // The pushed pages, bottom first; roles "kind" (the route table's key), "title", "page" and
    // "tmdbId" (a detail page's title; -1 on the others). A page keeps its identity while it stays on the path.
    Q_PROPERTY(vezl::ListModelBase* pages READ pages CONSTANT)
    Q_PROPERTY(bool requestResolveSheet READ requestResolveSheet WRITE setRequestResolveSheet NOTIFY
                   requestResolveSheetChanged)
public:
    using Section = ShellSection;
    static constexpr Section kSections[] = {Section::home,   Section::search, Section::categories,
                                            Section::myList, Section::liveTV, Section::settings};
    static QString toRaw(Section section);
    static std::optional<Section> sectionFromRaw(const QString& raw);

    // One pushed page: its route and its place on the path.
    struct Page {
        AppRoute route;
        int depth = 0;
    };

    explicit Navigator(QObject* parent = nullptr);

    Section section() const { return m_section; }
    void setSection(Section section);
    QString sectionName() const { return toRaw(m_section); }
    // An unknown raw value is ignored.
    void setSectionName(const QString& raw);
    QString sectionTitle() const;
    QUrl sectionPage() const;
    ListModelBase* sections() const { return m_sections; }

    const std::vector<AppRoute>& path() const { return m_path; }
    void setPath(std::vector<AppRoute> path);
    void clearPath();
    void push(AppRoute route);
    // Removes the top page; nothing when the path is empty.
    Q_INVOKABLE void pop();
    int depth() const { return static_cast<int>(m_path.size()); }
    ListModelBase* pages() const { return m_pages; }

    bool requestResolveSheet() const { return m_requestResolveSheet; }
    void setRequestResolveSheet(bool value);

    // A title's page over the current section: nothing changes when it is already on top;
    // otherwise the path becomes that one page.
    void showDetail(std::int64_t tmdbId, ContentType type);
    Q_INVOKABLE void goToHome() { setSection(Section::home); }
    Q_INVOKABLE void goToSearch() { setSection(Section::search); }
    Q_INVOKABLE void goToSettings() { setSection(Section::settings); }

Q_SIGNALS:
    void sectionChanged();
    void pathChanged();
    void requestResolveSheetChanged();

private:
    // The pages follow the path, then observers hear of it.
    void pathMoved();

    Section m_section = Section::home;
    std::vector<AppRoute> m_path;
    RowListModel<SectionView>* m_sections;
    RowListModel<Page>* m_pages;
    bool m_requestResolveSheet = false;
};

} // namespace vezl
