#include "platform/Net/PercentEncoding.h"

#include <gtest/gtest.h>

#include <optional>

namespace pe = plat::PercentEncoding;
using Set = pe::CharacterSet;

namespace {

std::optional<QString> text(const char* utf8) { return QString::fromUtf8(utf8); }

QString loneSurrogate()
{
    QString s = QStringLiteral("ab");
    s.insert(1, QChar(0xD83D));
    return s;
}

} // namespace

TEST(PercentEncoding, EncodesWithEachCharacterSet)
{
    struct Case {
        const char* input;
        Set set;
        const char* expected;
    } cases[] = {
        {"a b&c=d+e/f?g#h%i;j@k", Set::urlQueryAllowed, "a%20b&c=d+e/f?g%23h%25i;j@k"},
        {"line\nbreak", Set::urlQueryAllowed, "line%0Abreak"},
        {"مرحبا", Set::urlQueryAllowed, "%D9%85%D8%B1%D8%AD%D8%A8%D8%A7"},
        {"dir/my file;v=1?x", Set::urlPathAllowed, "dir/my%20file%3Bv=1%3Fx"},
        {"the matrix:1999", Set::urlPathAllowed, "the%20matrix:1999"},
        {"tt0133093:1:2", Set::urlHostAllowed, "tt0133093:1:2"},
        {"a/b?c@d[e]", Set::urlHostAllowed, "a%2Fb%3Fc%40d[e]"},
        {"abc-123_Z.~", Set::alphanumerics, "abc%2D123%5FZ%2E%7E"},
        {"ab١٢é", Set::alphanumerics, "ab١٢é"},
        {"x😀", Set::alphanumerics, "x%F0%9F%98%80"},
        {"", Set::alphanumerics, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pe::encode(QString::fromUtf8(c.input), c.set), text(c.expected)) << c.input;
}

TEST(PercentEncoding, EncodingFailsOnlyForTextWithoutUtf8Form)
{
    for (Set set : {Set::urlHostAllowed, Set::urlPathAllowed, Set::urlQueryAllowed, Set::alphanumerics})
        EXPECT_FALSE(pe::encode(loneSurrogate(), set).has_value()) << static_cast<int>(set);
}

TEST(PercentEncoding, DecodesStrictly)
{
    struct Case {
        const char* input;
        std::optional<const char*> expected;
    } cases[] = {
        {"a%20b", "a b"},
        {"%D9%85%d8%b1", "مر"},
        {"a+b", "a+b"},
        {"مa%2Fb", "مa/b"},
        {"", ""},
        {"%2525", "%25"},
        {"100%", std::nullopt},
        {"%2", std::nullopt},
        {"%zz", std::nullopt},
        {"%C3", std::nullopt},
        {"%FF", std::nullopt},
        {"%C3%28", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decoded = pe::decode(QString::fromUtf8(c.input));
        if (c.expected)
            EXPECT_EQ(decoded, text(*c.expected)) << c.input;
        else
            EXPECT_FALSE(decoded.has_value()) << c.input;
    }
}

TEST(PercentEncoding, DecodeUndoesEncode)
{
    const QString samples[] = {QString::fromUtf8("Film: الرسالة (1976) 100% & more/ends?#"), QStringLiteral("~!*'();")};
    for (const auto& s : samples)
        for (Set set : {Set::urlHostAllowed, Set::urlPathAllowed, Set::urlQueryAllowed, Set::alphanumerics})
            EXPECT_EQ(pe::decode(*pe::encode(s, set)), s) << s.toStdString();
}
