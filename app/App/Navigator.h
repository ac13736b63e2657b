#pragma once
// Navigator: the navigation state of the main shell: the section shown, the pages pushed over
// it (last on top) and the request to open the paste-a-link sheet. The application owns one;
// the shell, the menu commands and the player's close action all move it.
//
// Setters tell observers only when the value changes (paths compared route by route);
// `clearPath` always tells them, as an in-place emptying does. Main thread only.
#include "app/Domain/ContentType.h"
#include "app/UI/Navigation.h"

#include <QObject>
#include <QString>
#include <QVariantList>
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
    Q_PROPERTY(int depth READ depth NOTIFY pathChanged)
    // One map per page, bottom first: {"kind": "movieDetail" | "seriesDetail" | "other",
    // "tmdbId": number (detail pages only)}.
    Q_PROPERTY(QVariantList pages READ pages NOTIFY pathChanged)
    Q_PROPERTY(bool requestResolveSheet READ requestResolveSheet WRITE setRequestResolveSheet NOTIFY
                   requestResolveSheetChanged)
public:
    // The shell's sections, in tab order.
    enum class Section { home, search, categories, myList, liveTV, settings };
    static constexpr Section kSections[] = {Section::home,   Section::search, Section::categories,
                                            Section::myList, Section::liveTV, Section::settings};
    static QString toRaw(Section section);
    static std::optional<Section> sectionFromRaw(const QString& raw);

    explicit Navigator(QObject* parent = nullptr);

    Section section() const { return m_section; }
    void setSection(Section section);
    QString sectionName() const { return toRaw(m_section); }
    // An unknown raw value is ignored.
    void setSectionName(const QString& raw);

    const std::vector<AppRoute>& path() const { return m_path; }
    void setPath(std::vector<AppRoute> path);
    void clearPath();
    void push(AppRoute route);
    // Removes the top page; nothing when the path is empty.
    Q_INVOKABLE void pop();
    int depth() const { return static_cast<int>(m_path.size()); }
    QVariantList pages() const;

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
    Section m_section = Section::home;
    std::vector<AppRoute> m_path;
    bool m_requestResolveSheet = false;
};

} // namespace vezl
