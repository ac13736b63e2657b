// The host's subtitle output: each cue of the selected subtitle stream as plain text with its end,
// and none again with the next item.
#include "tests/engine/Native/NativeHostRig.h"

#include <gtest/gtest.h>

using brisen::NativeSubtitleCue;

TEST(SystemPlayerHostSubtitle, CuesOfTheTextOutputArePublishedAsPlainText)
{
    auto rig = vezl::test::NativeHostRig::fake();
    std::vector<std::optional<NativeSubtitleCue>> seen;
    auto sub = rig->host->subtitleCue.sink([&](const std::optional<NativeSubtitleCue>& cue) { seen.push_back(cue); });
    rig->loadSession("http://127.0.0.1/master.m3u8");
    struct Case {
        std::string markup;
        std::string text;
    };
    const std::vector<Case> cases{
        {"hello", "hello"},
        {"<i>a &amp; b</i>", "a & b"},
        {"&lt;b&gt; is &quot;bold&quot; &apos;n&apos; &unknown;", "<b> is \"bold\" 'n' &unknown;"},
        {"مرحبا <b>بالعالم", "مرحبا بالعالم"},
        {"cut <span", "cut "},
    };
    for (const auto& c : cases) {
        const auto before = seen.size();
        rig->backend->textCue(c.markup, 4.5, 1.25);
        ASSERT_EQ(seen.size(), before + 1) << c.markup;
        EXPECT_EQ(seen.back(), (NativeSubtitleCue{c.text, 4.5, 5.75}));
    }
    rig->backend->textCue("again", 4.5, 1.25);
    rig->backend->textCue("again", 4.5, 1.25);
    EXPECT_EQ(seen.back(), seen[seen.size() - 2]); // every cue is told, also a repeat

    rig->loadSession("http://127.0.0.1/other.m3u8");
    EXPECT_EQ(seen.back(), std::nullopt);
}
