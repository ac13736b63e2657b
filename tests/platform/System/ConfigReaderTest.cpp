/*
 * Checks the key=value configuration reader and the bundle info builder. A table of odd inputs
 * (BOM, CRLF, comments, sections, lines without an equals sign, duplicates, binary bytes) is
 * checked against the value each key must yield. Environment variables with the VEZL_ prefix must
 * replace or add file keys, even when empty. The builder seeds the version keys from a build
 * version, and the environment may override them.
 */
#include "platform/System/BundleInfo.h"
#include "platform/System/ConfigReader.h"
#include "tests/support/ExpectedWarnings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using plat::ConfigReader;

namespace {

// One lookup to check: an empty value means the key must be absent, while a present value, even an
// empty string, must match exactly.
struct Expect {
    const char* key;
    std::optional<const char*> value;
};

struct Case {
    const char* name;
    QByteArray text;
    std::vector<Expect> expected;
};

} // namespace

TEST(ConfigReader, OddLinesGiveTheDocumentedResult)
{
    // Lines without "key=value" are reported by their number.
    vezl::test::ExpectedWarnings expected({"vezl.system"});
    // Each case is parsed with fromText, so no file or environment is involved. In "lone CR stays
    // in value" only LF ends a line, so A reads as "1\rB=2" and there is no key B. "no final
    // newline" shows that the last line is still read without its LF.
    const Case cases[] = {
        {"plain", "TMDB_TOKEN=abc\n", {{"TMDB_TOKEN", "abc"}}},
        {"value kept as written", "K = spaced value \n", {{"K", " spaced value "}}},
        {"crlf and bom",
         "\xEF\xBB\xBF"
         "A=1\r\nB=2\r\n",
         {{"A", "1"}, {"B", "2"}}},
        {"no final newline", "A=1\nB=2", {{"B", "2"}}},
        {"comments and blanks", "# A=1\n  ; B=2\n\n   \nC=3\n", {{"A", std::nullopt}, {"B", std::nullopt}, {"C", "3"}}},
        {"sections ignored", "[General]\nA=1\n[Other]\nB=2\n", {{"A", "1"}, {"B", "2"}, {"[General]", std::nullopt}}},
        {"no equals sign", "JUSTTEXT\nA=1\n", {{"JUSTTEXT", std::nullopt}, {"A", "1"}}},
        {"empty key", "=orphan\n  =x\n", {{"", std::nullopt}}},
        {"empty value is present", "A=\n", {{"A", ""}}},
        {"equals in value", "URL=https://h/x?a=1&b=2\n", {{"URL", "https://h/x?a=1&b=2"}}},
        {"duplicates: last wins", "A=1\nA=2\nA=3\n", {{"A", "3"}}},
        {"keys are case-sensitive", "a=lower\n", {{"a", "lower"}, {"A", std::nullopt}}},
        {"utf-8 values", "NAME=ڤيزل\n", {{"NAME", "ڤيزل"}}},
        {"lone CR stays in value", "A=1\rB=2\n", {{"A", "1\rB=2"}, {"B", std::nullopt}}},
        {"empty file", "", {{"A", std::nullopt}}},
        {"binary junk", QByteArray("\x00\xFF\xFE=\x01\n\x00\x00", 8), {{"A", std::nullopt}}},
    };
    for (const auto& c : cases) {
        const ConfigReader reader = ConfigReader::fromText(c.text);
        for (const auto& e : c.expected) {
            const auto got = reader.value(QString::fromUtf8(e.key));
            // Absent expectations demand nullopt, so an empty string never passes for a missing
            // key.
            if (e.value)
                EXPECT_EQ(got, QString::fromUtf8(*e.value)) << c.name << " / " << e.key;
            else
                EXPECT_EQ(got, std::nullopt) << c.name << " / " << e.key;
        }
    }
}

TEST(ConfigReader, EnvironmentOverridesTheFileEvenWhenEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Info.ini");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("TMDB_TOKEN=from-file\nHLS_WORKER_URL=https://worker/\nWYZIE_API_KEY=kept\n");
    file.close();

    // A default-built QProcessEnvironment is empty, so only the variables inserted here reach
    // load.
    QProcessEnvironment env;
    env.insert("VEZL_TMDB_TOKEN", "from-env");
    // An empty VEZL_ value still overrides, turning HLS_WORKER_URL into an empty string instead of
    // the file's value.
    env.insert("VEZL_HLS_WORKER_URL", "");
    env.insert("VEZL_TRAKT_CLIENT_ID", "only-env");
    // A variable without the VEZL_ prefix is ignored, and VEZL_ alone names no key, so keys() must
    // not contain an empty one.
    env.insert("TRAKT_CLIENT_SECRET", "no prefix, not ours");
    env.insert("VEZL_", "no key");
    const ConfigReader reader = ConfigReader::load(path, env);
    EXPECT_EQ(reader.value("TMDB_TOKEN"), QString("from-env"));
    EXPECT_EQ(reader.value("HLS_WORKER_URL"), QString(""));
    EXPECT_EQ(reader.value("WYZIE_API_KEY"), QString("kept"));
    EXPECT_EQ(reader.value("TRAKT_CLIENT_ID"), QString("only-env"));
    EXPECT_EQ(reader.value("TRAKT_CLIENT_SECRET"), std::nullopt);
    EXPECT_FALSE(reader.keys().contains(""));

    // A missing file is an empty dictionary, still open to the environment.
    EXPECT_EQ(ConfigReader::load(dir.filePath("absent.ini"), env).value("TMDB_TOKEN"), QString("from-env"));
}

TEST(BundleInfo, TheBuildIdentityIsADefaultTheFileAndEnvironmentMayReplace)
{
    QTemporaryDir dir;
    QProcessEnvironment env;
    // An empty build version gives no version key at all. A non-empty one fills both version keys,
    // and a VEZL_-prefixed variable then replaces one of them (417 over 2.1.0).
    const ConfigReader none = plat::BundleInfo::build(dir.filePath("absent.ini"), env, "");
    EXPECT_EQ(none.value("CFBundleShortVersionString"), std::nullopt);

    const ConfigReader built = plat::BundleInfo::build(dir.filePath("absent.ini"), env, "2.1.0");
    EXPECT_EQ(built.value("CFBundleShortVersionString"), QString("2.1.0"));
    EXPECT_EQ(built.value("CFBundleVersion"), QString("2.1.0"));

    env.insert("VEZL_CFBundleVersion", "417");
    EXPECT_EQ(plat::BundleInfo::build(dir.filePath("absent.ini"), env, "2.1.0").value("CFBundleVersion"),
              QString("417"));
}
