/*
 * Exercises the shell's model against an app built from test parts. Play routes either start
 * playback or push a detail page on the app's Navigator. Tab and section changes clear the
 * navigation path. A paste request flagged on the Navigator is consumed into a resolve prompt.
 * Each test builds a fresh Shell fixture, whose constructor activates a profile before handing the
 * app to the model.
 */
#include "app/Screens/Shell/ShellModel.h"
#include "tests/app/App/TestAppParts.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using vezl::AppRoute;
using vezl::ContentType;
using vezl::Navigator;
using vezl::PlayRoute;
using vezl::ShellModel;
using vezl::StreamAddon;

namespace {
// Members initialize in declaration order, so parts exists before makeApp uses it, and the app
// exists before the constructor wires it to the model.
struct Shell {
    vezl::test::TestAppParts parts;
    std::unique_ptr<vezl::VezlApp> app = parts.makeApp();
    ShellModel model;

    Shell()
    {
        app->activateProfile("you");
        model.setApp(app.get());
    }
    Navigator& nav() { return *app->nav(); }
};

// Builds a tv route with fixed ids. Only the tmdb id and the optional direct address vary, and
// these decide between playing, opening the page and doing nothing.
PlayRoute route(std::optional<std::int64_t> tmdbId, std::optional<QString> direct = std::nullopt)
{
    PlayRoute r;
    r.type = ContentType::tv;
    r.imdbId = "tt1";
    r.tmdbId = tmdbId;
    r.title = "T";
    r.directUrl = std::move(direct);
    return r;
}
} // namespace

TEST(ShellModel, PlaysWithAnAddonOrADirectAddressElseOpensThePage)
{
    struct Case {
        const char* name;
        bool addon;
        PlayRoute route;
        bool plays;
        int pages;
    };
    // With no add-on installed, a tmdb id opens the series page (depth 1) and a direct address
    // plays without pushing. A route with neither does nothing. An installed add-on plays even
    // with only the ids.
    const Case cases[] = {
        {"no add-on: the page opens", false, route(7), false, 1},
        {"no add-on, live channel: plays", false, route(std::nullopt, "https://tv.example/c.m3u8"), true, 0},
        {"no add-on, nothing to go by", false, route(std::nullopt), false, 0},
        {"add-on: plays", true, route(7), true, 0},
    };
    for (const Case& c : cases) {
        // A fresh shell per case keeps playback and the path from one case leaking into the next.
        Shell shell;
        if (c.addon) {
            StreamAddon a;
            a.id = "t";
            a.url = "https://addon.example/manifest.json";
            shell.app->env()->prefs().setInstalledAddons({a});
        }
        shell.model.play(c.route);
        EXPECT_EQ(shell.app->playback().has_value(), c.plays) << c.name;
        EXPECT_EQ(shell.nav().depth(), c.pages) << c.name;
        // Only the page-opening case checks the pushed route, which must be the series detail for
        // tmdb id 7.
        if (c.pages) {
            EXPECT_EQ(shell.nav().path().back(), AppRoute::seriesDetail(7)) << c.name;
        }
    }
}

TEST(ShellModel, AnySectionChangeEmptiesThePathAndTheActiveTabPopsEverything)
{
    Shell shell;
    shell.model.openById(3, ContentType::movie);
    shell.model.openById(3, ContentType::movie); // opening twice pushes twice
    EXPECT_EQ(shell.nav().depth(), 2);

    // Selecting the tab that is already shown pops the whole path to depth zero.
    shell.model.selectTab("home"); // the active tab
    EXPECT_EQ(shell.nav().depth(), 0);

    // openById also takes a double id and a type string, as a view would pass them. The push is
    // then undone by a section change made directly on the Navigator.
    shell.model.openById(4.0, "tv");
    shell.nav().goToSearch(); // a menu command
    EXPECT_EQ(shell.nav().depth(), 0);
    EXPECT_EQ(shell.nav().section(), Navigator::Section::search);

    shell.model.openById(4.0, "film"); // not a content type: nothing
    EXPECT_EQ(shell.nav().depth(), 0);
}

TEST(ShellModel, EachPasteRequestOpensAFreshSheetAndLowersTheFlag)
{
    Shell shell;
    QSignalSpy prompt(&shell.model, &ShellModel::resolvePromptChanged);
    // Raising the flag makes the model open a prompt and lower the flag at once, so a later
    // request can be seen again.
    shell.nav().setRequestResolveSheet(true);
    const QString first = shell.model.resolvePrompt();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_FALSE(shell.nav().requestResolveSheet());

    shell.nav().setRequestResolveSheet(true); // while the sheet is up
    EXPECT_FALSE(shell.model.resolvePrompt().isEmpty());
    // A second request while the sheet is up still yields a new prompt text different from the
    // first. Each request emits resolvePromptChanged, hence two signals.
    EXPECT_NE(shell.model.resolvePrompt(), first);
    EXPECT_EQ(prompt.count(), 2);

    // The pushed page lets the test check that playing a link closes the sheet but leaves the
    // navigation path alone.
    shell.nav().push(AppRoute::movieDetail(1));
    shell.model.playLink(QUrl("https://cdn.example/a.mkv"));
    EXPECT_TRUE(shell.model.resolvePrompt().isEmpty());
    ASSERT_TRUE(shell.app->playback());
    ASSERT_TRUE(shell.app->playback()->url());
    EXPECT_EQ(*shell.app->playback()->url(), QUrl("https://cdn.example/a.mkv"));
    EXPECT_EQ(shell.nav().depth(), 1); // the catalogue path is unchanged
}

TEST(ShellModel, ARequestMadeBeforeTheShellExistedIsTakenWhenItStarts)
{
    vezl::test::TestAppParts parts;
    auto app = parts.makeApp();
    app->nav()->setRequestResolveSheet(true); // from the gate
    app->activateProfile("you");
    ShellModel model;
    // setApp picks up a flag raised before it was called, so the early request still opens a
    // prompt.
    model.setApp(app.get());
    EXPECT_FALSE(model.resolvePrompt().isEmpty());
    EXPECT_FALSE(app->nav()->requestResolveSheet());
    // Dismissing clears the prompt back to empty.
    model.dismissResolveSheet();
    EXPECT_TRUE(model.resolvePrompt().isEmpty());
}

TEST(ShellModel, HoverClearsOnlyWhenTheHoveredTabIsLeft)
{
    Shell shell;
    // leaveTab clears the hover only when it names the tab now hovered; leaving any other tab
    // keeps it.
    shell.model.setHovered("search");
    shell.model.leaveTab("home");
    EXPECT_EQ(shell.model.hovered(), "search");
    shell.model.leaveTab("search");
    EXPECT_TRUE(shell.model.hovered().isEmpty());
}
