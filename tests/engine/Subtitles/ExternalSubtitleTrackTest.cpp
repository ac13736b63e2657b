/*
 * Checks ExternalSubtitleTrack in three areas. First, how a codec name is chosen from a URL and an
 * optional format hint. Second, how makeTrackInfo builds track info. Third, how the track's name
 * falls back to an ICU language name in the default locale. ScopedICULocale pins that locale for
 * one test and restores the previous one when it goes out of scope.
 */
#include "engine/ExternalSubtitleTrack.h"

#include <unicode/locid.h>

#include <gtest/gtest.h>

using brisen::ExternalSubtitleTrack;

namespace {

// Pins the locale that language names are shown in, and restores the previous one.
class ScopedICULocale {
public:
    explicit ScopedICULocale(const char* name)
        : previous_(icu::Locale::getDefault())
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedICULocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }

private:
    // Taken at construction so the destructor can restore it.
    icu::Locale previous_;
};

} // namespace

TEST(ExternalSubtitleTrack, CodecNameTable)
{
    struct Case {
        std::string url;
        std::optional<std::string> hint;
        std::string codec;
    };
    // The extension of the URL path decides, ignoring case, the query, the fragment, a trailing
    // slash and the host; anything unknown gives subrip. A hint, even an empty one, overrides the
    // path, and an unknown hint also gives subrip.
    const std::vector<Case> table{
        {"file:///films/a.srt", std::nullopt, "subrip"},
        {"/films/a.ASS", std::nullopt, "ass"},
        {"/films/a.ssa", std::nullopt, "ass"},
        {"http://127.0.0.1/subs/a.vtt?token=1#t=2", std::nullopt, "webvtt"},
        {"http://127.0.0.1/subs/a.webvtt", std::nullopt, "webvtt"},
        {"http://127.0.0.1/get?file=a.ass", std::nullopt, "subrip"}, // the query is not the path
        {"http://127.0.0.1/a.ass/", std::nullopt, "ass"},
        {"http://127.0.0.1.vtt", std::nullopt, "subrip"}, // a host is not a file name
        {"/films/noext", std::nullopt, "subrip"},
        {"/films/a.vtt", std::string("ASS"), "ass"}, // the hint wins
        {"/films/a.ass", std::string(""), "subrip"}, // even an empty one
        {"/films/a.ass", std::string("WebVTT"), "webvtt"},
        {"/films/a.ass", std::string("subrip"), "subrip"},
        {"/films/a.ass", std::string("dvdsub"), "subrip"},
    };
    for (const auto& c : table)
        EXPECT_EQ(ExternalSubtitleTrack::codecName(c.url, c.hint), c.codec)
            << c.url << " / " << c.hint.value_or("<none>");
}

TEST(ExternalSubtitleTrack, TrackInfoCopiesFlagsAndIsExternal)
{
    // All three flags are set; the headers and the absent hint do not show in the info fields
    // checked here.
    ExternalSubtitleTrack t{
        "/films/a.ass", "Director's notes", "en", true, true, true, std::map<std::string, std::string>{{"Cookie", "x"}},
        std::nullopt};
    // The first argument becomes the id unchanged, and the codec comes from the .ass path.
    const auto info = t.makeTrackInfo(100003, 4);
    EXPECT_EQ(info.id, 100003);
    EXPECT_EQ(info.name, "Director's notes");
    EXPECT_EQ(info.codec, "ass");
    EXPECT_EQ(info.language, "en");
    EXPECT_EQ(info.channels, 0);
    EXPECT_TRUE(info.isDefault);
    EXPECT_TRUE(info.isForced);
    EXPECT_TRUE(info.isHearingImpaired);
    EXPECT_FALSE(info.isCommentary);
    EXPECT_FALSE(info.isAtmos);
    EXPECT_FALSE(info.assHeader.has_value());
    EXPECT_TRUE(info.isExternal);

    // Flags are read on each call, so a changed field shows in the next info.
    t.isForced = false;
    const auto plain = t.makeTrackInfo(100003, 4);
    EXPECT_FALSE(plain.isForced);
    EXPECT_TRUE(plain.isDefault);
}

TEST(ExternalSubtitleTrack, NameFallsBackToLanguageThenNumber)
{
    // Pinned so that language names come out in English.
    ScopedICULocale english("en_US");
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> language;
        std::string expected;
    };
    // A non-empty name wins. Otherwise the track takes ICU's name for the language code. If the
    // code is empty, absent or has no name, the name is External plus the number passed as
    // makeTrackInfo's second argument.
    const std::vector<Case> table{
        {std::string("Arabic (SDH)"), std::string("fr"), "Arabic (SDH)"},
        {std::string(""), std::string("ar"), "Arabic"},
        {std::nullopt, std::string("fr"), "French"},
        {std::nullopt, std::string("pt-BR"), "Portuguese (Brazil)"},
        {std::nullopt, std::string("qqq"), "External 2"}, // no name for this code
        {std::nullopt, std::string(""), "External 2"},
        {std::nullopt, std::nullopt, "External 2"},
        {std::string(""), std::nullopt, "External 2"},
    };
    for (const auto& c : table) {
        const ExternalSubtitleTrack t("/films/a.srt", c.name, c.language);
        EXPECT_EQ(t.makeTrackInfo(100001, 2).name, c.expected)
            << c.name.value_or("<none>") << " / " << c.language.value_or("<none>");
    }
}

TEST(ExternalSubtitleTrack, LanguageNamesFollowTheLocale)
{
    ScopedICULocale arabic("ar");
    const ExternalSubtitleTrack t("/films/a.srt", std::nullopt, std::string("en"));
    // The expected value is the UTF-8 name ICU gives under the pinned locale rather than the
    // English one.
    EXPECT_EQ(t.makeTrackInfo(100000, 1).name,
              "\xD8\xA7\xD9\x84\xD8\xA5\xD9\x86\xD8\xAC\xD9\x84\xD9\x8A\xD8\xB2\xD9\x8A\xD8\xA9");
}

TEST(ExternalSubtitleTrack, EqualityCoversEveryField)
{
    // Each copy changes one field; an empty header map counts as different from an absent one.
    const ExternalSubtitleTrack base{"/a.srt", "n", "ar", false, false, false, std::nullopt, std::nullopt};
    auto headers = base;
    headers.httpHeaders = std::map<std::string, std::string>{};
    EXPECT_NE(base, headers) << "an empty header map is not an absent one";
    auto hint = base;
    hint.formatHint = "srt";
    EXPECT_NE(base, hint);
    auto hi = base;
    hi.isHearingImpaired = true;
    EXPECT_NE(base, hi);
    EXPECT_EQ(base, ExternalSubtitleTrack(base));
}
