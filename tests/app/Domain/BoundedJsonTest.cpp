/*
 * Checks that BoundedJson refuses input nested deeper than kMaxNesting in both parse, which throws
 * a parse_error naming the limit, and parseOrDiscarded, which returns a discarded value. Brackets
 * inside strings, escaped quotes included, must not count toward the depth, and any other input
 * behaves as under plain nlohmann parsing.
 */
#include "app/Domain/BoundedJson.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <string>

using namespace vezl;

namespace {

// nested(3) gives "[[[1]]]", which is three levels deep.
QByteArray nested(int depth, const char* inner = "1")
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

} // namespace

TEST(BoundedJson, RefusesOnlyNestingDeeperThanTheLimitWithAClearError)
{
    struct Case {
        const char* name;
        QByteArray text;
        bool refused;
    };
    const int limit = BoundedJson::kMaxNesting;
    // In the last case the escaped quote does not end the string, so the string closes at the next
    // quote; the nested(limit) value then sits inside the outer array at limit + 1 levels.
    const Case cases[] = {
        {"at the limit", nested(limit), false},
        {"one level more", nested(limit + 1), true},
        {"a hundred thousand levels", nested(100000), true},
        {"objects one level more", QByteArray(limit + 1, '{') + QByteArray(limit + 1, '}'), true},
        {"brackets inside strings", "[\"" + QByteArray(1000, '[') + "\\\"" + QByteArray(1000, '{') + "\"]", false},
        {"a deep value after an escaped quote", "[\"\\\"\"," + nested(limit) + "]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoundedJson::parseOrDiscarded(c.text).is_discarded(), c.refused);
        if (!c.refused) {
            EXPECT_NO_THROW((void)BoundedJson::parse(c.text));
            continue;
        }
        try {
            (void)BoundedJson::parse(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const nlohmann::json::parse_error& e) {
            // The error text pins the limit at 128 levels.
            EXPECT_NE(std::string(e.what()).find("JSON nested deeper than 128 levels"), std::string::npos) << e.what();
        }
    }
    // Anything else is read as nlohmann reads it.
    EXPECT_THROW((void)BoundedJson::parse("{\"a\":"), nlohmann::json::parse_error);
    EXPECT_TRUE(BoundedJson::parseOrDiscarded("{\"a\":").is_discarded());
    EXPECT_EQ(BoundedJson::parse("{\"a\":[1,2]}")["a"][1], 2);
}
