/*
 * Checks that registering a directory of bundled fonts reports their family name and adds it to
 * the registered families. A directory holding only a file that is not a font, and a directory
 * that doesn't exist, must each register nothing and give an empty family name.
 */
#include "platform/System/FontRegistry.h"
#include "tests/support/ExpectedWarnings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {
const QString kFontDir =
    QStringLiteral(VEZL_SOURCE_DIR "/third_party/npm/node_modules/@ibm/plex-sans-arabic/fonts/complete/woff");
}

TEST(FontRegistry, RegistersTheBundledArabicFamily)
{
    const QString family = plat::FontRegistry::registerDirectory(kFontDir);
    EXPECT_EQ(family, "IBM Plex Sans Arabic");
    EXPECT_TRUE(plat::FontRegistry::registeredFamilies().contains("IBM Plex Sans Arabic"));
}

TEST(FontRegistry, SkipsFilesThatAreNotFonts)
{
    vezl::test::ExpectedWarnings expected({"vezl.system"});
    QTemporaryDir dir;
    QFile junk(dir.filePath("broken.ttf"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a font");
    junk.close();
    EXPECT_TRUE(plat::FontRegistry::registerDirectory(dir.path()).isEmpty());
    EXPECT_TRUE(plat::FontRegistry::registerDirectory(dir.filePath("missing")).isEmpty());
}
