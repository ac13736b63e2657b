/*
 * Holds the shell's section and page tables as compile-time arrays and answers lookups into them.
 * Both viewOf overloads index straight by enum value. That is sound because the static assertion
 * checks that each entry sits at its own enumerator's position, and that there is one page per
 * alternative of the route payload.
 */
#include "app/App/RouteTable.h"

#include <array>

namespace vezl::routes {

namespace {
// Route kinds without a screen of their own share this page file.
constexpr const char* kRoutePlaceholder = "Vezl/Shell/RoutePage.qml";
constexpr const char* kDetailPage = "Vezl/Detail/DetailPage.qml";

constexpr std::array<SectionView, 6> kSections{{
    {ShellSection::home, "home", "الرئيسية", "Vezl/Home/HomeSection.qml"},
    {ShellSection::search, "search", "البحث", "Vezl/Browse/SearchView.qml"},
    {ShellSection::categories, "categories", "التصنيفات", "Vezl/Browse/CategoriesView.qml"},
    {ShellSection::myList, "myList", "قائمتي", "Vezl/Browse/MyListView.qml"},
    {ShellSection::liveTV, "liveTV", "البث المباشر", "Vezl/LiveTV/LiveTVSection.qml"},
    {ShellSection::settings, "settings", "الإعدادات", "Vezl/Settings/SettingsView.qml"},
}};

constexpr std::array<RouteView, 7> kPages{{
    {AppRoute::Case::movieDetail, "movieDetail", "صفحة الفيلم", kDetailPage},
    {AppRoute::Case::seriesDetail, "seriesDetail", "صفحة المسلسل", kDetailPage},
    {AppRoute::Case::player, "player", "", kRoutePlaceholder},
    {AppRoute::Case::genre, "genre", "", kRoutePlaceholder},
    {AppRoute::Case::dubbedDetail, "dubbedDetail", "", kRoutePlaceholder},
    {AppRoute::Case::dubbedPlayer, "dubbedPlayer", "", kRoutePlaceholder},
    {AppRoute::Case::dubbedCatalog, "dubbedCatalog", "", kRoutePlaceholder},
}};

constexpr bool inOrder()
{
    for (std::size_t i = 0; i < kSections.size(); ++i) {
        if (static_cast<std::size_t>(kSections[i].section) != i) return false;
    }
    for (std::size_t i = 0; i < kPages.size(); ++i) {
        if (static_cast<std::size_t>(kPages[i].kind) != i) return false;
    }
    // A route kind added to the payload variant without a table row fails the build here.
    return kPages.size() == std::variant_size_v<AppRoute::Payload>;
}
static_assert(inOrder(), "one entry per section and per route kind, in declaration order");
} // namespace

std::span<const SectionView> sections() { return kSections; }
std::span<const RouteView> pages() { return kPages; }
const SectionView& viewOf(ShellSection section) { return kSections[static_cast<std::size_t>(section)]; }
const RouteView& viewOf(AppRoute::Case kind) { return kPages[static_cast<std::size_t>(kind)]; }

// A linear scan over the six entries. The comparison is exact and case-sensitive, so any unknown
// key gives nullopt.
std::optional<ShellSection> sectionFromKey(const QString& key)
{
    for (const SectionView& view : kSections) {
        if (key == QLatin1String(view.key)) return view.section;
    }
    return std::nullopt;
}

// For example, "Vezl/Detail/DetailPage.qml" becomes qrc:/qt/qml/Vezl/Detail/DetailPage.qml.
QUrl pageUrl(const char* page) { return QUrl(QStringLiteral("qrc:/qt/qml/") + QString::fromUtf8(page)); }

} // namespace vezl::routes
