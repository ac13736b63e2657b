#include "platform/Net/UrlOrigin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using plat::UrlOrigin;

TEST(UrlOrigin, SchemeHostAndPortInTheirUsualForm)
{
    struct Case {
        std::string url;
        std::optional<UrlOrigin> expected;
    };
    const std::vector<Case> cases = {
        {"http://Example.COM/a/b?q=1#f", UrlOrigin{"http", "example.com", "80"}},
        {"HTTPS://example.com", UrlOrigin{"https", "example.com", "443"}},
        {"https://example.com:8443/x", UrlOrigin{"https", "example.com", "8443"}},
        {"http://user:secret@cdn.example.com:81/x", UrlOrigin{"http", "cdn.example.com", "81"}},
        {"http://[::1]:8080/x", UrlOrigin{"http", "[::1]", "8080"}},
        {"/relative/path", std::nullopt},
        {"not a url", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlOrigin::of(c.url), c.expected) << c.url;
}

TEST(UrlOrigin, SameOriginNeedsSchemeHostAndPortToAgree)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"http://a.example/x", "HTTP://A.EXAMPLE:80/y?z", true},
        {"https://a.example/x", "https://a.example:443/", true},
        {"http://a.example/x", "https://a.example/x", false},
        {"http://a.example/x", "http://a.example:8080/x", false},
        {"http://a.example/x", "http://b.example/x", false},
        {"http://127.0.0.1:5000/x", "http://127.0.0.2:5000/x", false},
        {"http://a.example/x", "garbage", false},
        {"garbage", "garbage", false},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::isSameOrigin(c.a, c.b), c.same) << c.a << " | " << c.b;
}
