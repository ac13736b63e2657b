/*
 * Exercises Navigator on its own. showDetail leaves an equal top route alone and otherwise
 * replaces the whole path with one detail route. Setters signal only on a real change, while
 * clearPath signals even on an empty path. Section names must round-trip exactly, and the pages
 * model shows each route's kind and tmdbId.
 */
#include "app/App/Navigator.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using vezl::AppRoute;
using vezl::ContentType;
using vezl::Navigator;

TEST(Navigator, ShowDetailLeavesAnEqualTopAloneAndOtherwiseReplacesThePath)
{
    Navigator nav;
    nav.push(AppRoute::movieDetail(1));
    nav.push(AppRoute::seriesDetail(2));
    // The spy is attached after the pushes, so only showDetail's changes are counted.
    QSignalSpy path(&nav, &Navigator::pathChanged);

    // tv maps to seriesDetail(2), which equals the top route, so no signal and the depth stays 2.
    nav.showDetail(2, ContentType::tv); // already on top
    EXPECT_EQ(path.count(), 0);
    EXPECT_EQ(nav.depth(), 2);

    // movieDetail(2) differs from seriesDetail(2), so the two-route path becomes one route.
    nav.showDetail(2, ContentType::movie); // same id, other kind: a film page
    EXPECT_EQ(path.count(), 1);
    ASSERT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.path().front(), AppRoute::movieDetail(2));

    // A new id also replaces the path: the depth stays 1, so showDetail never stacks.
    nav.showDetail(9, ContentType::tv);
    ASSERT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.path().front(), AppRoute::seriesDetail(9));
}

TEST(Navigator, SettersNotifyOnlyOnChangeButClearingAlwaysNotifies)
{
    Navigator nav;
    QSignalSpy section(&nav, &Navigator::sectionChanged);
    QSignalSpy path(&nav, &Navigator::pathChanged);
    QSignalSpy request(&nav, &Navigator::requestResolveSheetChanged);

    nav.goToSearch();
    // The repeated goToSearch changes nothing; goToHome does, giving 2 section signals.
    nav.goToSearch();
    nav.goToHome();
    EXPECT_EQ(section.count(), 2);

    nav.setRequestResolveSheet(true);
    nav.setRequestResolveSheet(true);
    EXPECT_EQ(request.count(), 1);

    // Setting an empty path on an empty path is no change, yet clearPath below signals anyway.
    nav.setPath({});
    EXPECT_EQ(path.count(), 0);
    nav.clearPath();
    EXPECT_EQ(path.count(), 1);
    nav.setPath({AppRoute::movieDetail(3)});
    // The repeated equal path is silent, so the count of 2 is the clear plus the first set.
    nav.setPath({AppRoute::movieDetail(3)});
    EXPECT_EQ(path.count(), 2);

    nav.goToSettings(); // the path is the shell's business, not the navigator's
    EXPECT_EQ(nav.depth(), 1);
}

TEST(Navigator, SectionsRoundTripTheirRawValuesAndRefuseOthers)
{
    // Every section in kSections maps to its raw text and back to itself.
    for (Navigator::Section s : Navigator::kSections) {
        EXPECT_EQ(Navigator::sectionFromRaw(Navigator::toRaw(s)), s);
    }
    EXPECT_EQ(Navigator::toRaw(Navigator::Section::myList), "myList");
    EXPECT_EQ(Navigator::toRaw(Navigator::Section::liveTV), "liveTV");
    // Matching is exact: raw names are lowerCamel, such as "myList", so "Home" is refused.
    EXPECT_FALSE(Navigator::sectionFromRaw("Home"));
    EXPECT_FALSE(Navigator::sectionFromRaw(""));

    Navigator nav;
    nav.setSectionName("kids"); // unknown: ignored
    EXPECT_EQ(nav.section(), Navigator::Section::home);
    nav.setSectionName("liveTV");
    EXPECT_EQ(nav.section(), Navigator::Section::liveTV);
}

TEST(Navigator, PagesDescribeDetailRoutesAndMarkTheOthers)
{
    Navigator nav;
    nav.push(AppRoute::seriesDetail(7));
    nav.push(AppRoute::dubbedCatalog(vezl::DubbedCategory::movies));
    // One row per route, in path order.
    const vezl::ListModelBase* pages = nav.pages();
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->value(0, "kind"), "seriesDetail");
    EXPECT_EQ(pages->value(0, "tmdbId").toLongLong(), 7);
    EXPECT_EQ(pages->value(1, "kind"), "dubbedCatalog");
    // Routes that are not detail pages report a tmdbId of -1.
    EXPECT_EQ(pages->value(1, "tmdbId").toLongLong(), -1);
    nav.pop();
    nav.pop();
    nav.pop(); // on an empty path: nothing
    EXPECT_EQ(nav.depth(), 0);
}
