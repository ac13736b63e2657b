/*
 * Checks the private cache root. It must be created as vezl/brisen-segments under a cache home,
 * with owner-only modes, and a loosened mode must be tightened on the next call. A symlink, a
 * dangling symlink, a plain file, a relative home or, when run as root, a folder owned by another
 * user must each make ensure throw. The cache home must follow an absolute XDG_CACHE_HOME and
 * otherwise fall back to HOME/.cache.
 */
#include "platform/System/PrivateCacheRoot.h"

#include "tests/support/TestTools.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using plat::PrivateCacheRoot;
using plat::PrivateCacheRootError;
using vezl::test::modeOf;
using vezl::test::ScopedEnv;
namespace fs = std::filesystem;

TEST(PrivateCacheRoot, CreatesAPrivateFolderAndTightensALooseOne)
{
    QTemporaryDir dir;
    const fs::path home = fs::path(dir.path().toStdString()) / "cache";
    const fs::path root = PrivateCacheRoot::ensure(home);
    EXPECT_EQ(root, home / "vezl" / "brisen-segments");
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(home / "vezl"), 0700u);

    // The leaf is loosened to 0777, so the next ensure must return the same path and set 0700
    // again.
    ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
    EXPECT_EQ(PrivateCacheRoot::ensure(home), root);
    EXPECT_EQ(modeOf(root), 0700u);
}

TEST(PrivateCacheRoot, RefusesWhatIsNotItsOwnPlainFolder)
{
    QTemporaryDir dir;
    const fs::path base(dir.path().toStdString());
    struct Case {
        const char* name;
        std::function<void(const fs::path& vezlFolder)> prepare;
    };
    const Case cases[] = {
        {"symlink to another folder",
         [&](const fs::path& v) {
             fs::create_directories(base / "elsewhere");
             fs::create_symlink(base / "elsewhere", v / "brisen-segments");
         }},
        {"dangling symlink", [&](const fs::path& v) { fs::create_symlink(base / "nowhere", v / "brisen-segments"); }},
        {"a file in its place",
         [&](const fs::path& v) { std::fclose(std::fopen((v / "brisen-segments").c_str(), "w")); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own home (home1, home2, home3) so that one case's leftovers cannot
        // affect the next; the vezl folder exists first, and the case puts something other than a
        // plain folder at brisen-segments.
        const fs::path home = base / ("home" + std::to_string(++n));
        fs::create_directories(home / "vezl");
        c.prepare(home / "vezl");
        EXPECT_THROW(PrivateCacheRoot::ensure(home), PrivateCacheRootError) << c.name;
    }
    EXPECT_THROW(PrivateCacheRoot::ensure("relative/cache"), PrivateCacheRootError);
    if (::geteuid() == 0) {
        // Only root can hand a folder to another user; other runs cover the rest.
        const fs::path home = base / "foreign";
        fs::create_directories(home / "vezl" / "brisen-segments");
        // 65534 is used only as a uid other than the test's own; chown to it succeeds only as
        // root, which is why the geteuid check comes first.
        ASSERT_EQ(::chown((home / "vezl" / "brisen-segments").c_str(), 65534, 65534), 0);
        EXPECT_THROW(PrivateCacheRoot::ensure(home), PrivateCacheRootError);
    }
}

TEST(PrivateCacheRoot, TheCacheHomeFollowsXdgCacheHome)
{
    // ScopedEnv restores the variable when the test ends, which also undoes the qputenv below.
    ScopedEnv xdg("XDG_CACHE_HOME", "/somewhere/cache");
    EXPECT_EQ(PrivateCacheRoot::defaultCacheHome(), fs::path("/somewhere/cache"));
    qputenv("XDG_CACHE_HOME", "relative"); // not absolute: ignored, as the base-directory rules say
    EXPECT_EQ(PrivateCacheRoot::defaultCacheHome(), fs::path(qgetenv("HOME").toStdString()) / ".cache");
}
