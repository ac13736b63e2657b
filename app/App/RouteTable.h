#pragma once
// The main shell's views as data, in one table: each section of its top bar and each kind of
// page pushed over it, with the name the navigator, the menu commands and QML know it by, the
// title shown for it and the QML file that shows it. A new screen is one line here: the shell
// builds whatever file its entry names, handing it the initial properties its kind of page takes
// (see ShellView.qml).
#include "app/Domain/Routes.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <span>

namespace vezl {

// The shell's sections, in tab order.
enum class ShellSection { home, search, categories, myList, liveTV, settings };

struct SectionView {
    ShellSection section;
    const char* key;   // the section's raw value
    const char* title; // the tab's label
    const char* page;  // the QML file of its root page, under the QML modules' resource root
};

struct RouteView {
    AppRoute::Case kind;
    const char* key;
    const char* title; // the title of a page whose screen has not landed; "" for none
    const char* page;
};

namespace routes {

// Every section in tab order; every route kind in AppRoute::Case order.
std::span<const SectionView> sections();
std::span<const RouteView> pages();
const SectionView& viewOf(ShellSection section);
const RouteView& viewOf(AppRoute::Case kind);
std::optional<ShellSection> sectionFromKey(const QString& key);
// "qrc:/qt/qml/" + page.
QUrl pageUrl(const char* page);

} // namespace routes
} // namespace vezl
