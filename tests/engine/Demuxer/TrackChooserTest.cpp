// The language table and the automatic audio and subtitle choices.
#include "engine/Demuxer/LanguageMatcher.h"
#include "engine/Demuxer/TrackChooser.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

using namespace brisen;

namespace {

TEST(LanguageMatcher, Table)
{
    // Each row pairs a track's tag, possibly missing, with a wanted language, both in the forms
    // users and files give.
    struct Case {
        std::optional<std::string> tag;
        std::string wanted;
        bool matches;
    };
    // Comparison ignores case and surrounding spaces and tabs, but a trailing newline makes "en\n"
    // fail. A tag with a region matches only the same region, so ar-SA does not match ar but does
    // match AR-sa.
    const std::vector<Case> cases = {
        // Arabic in every form files use.
        {"ara", "ar", true},
        {"ar", "arabic", true},
        {"ARA", "Arabic", true},
        {" ara\t", "ar", true},
        {"arabic", "ara", true},
        {"ar-SA", "ar", false},
        {"ar-SA", "AR-sa", true},
        // ISO 639-1 against both ISO 639-2 forms.
        {"ger", "de", true},
        {"deu", "ger", true},
        {"fre", "fra", true},
        {"chi", "zh", true},
        {"cze", "cs", true},
        {" ENG ", "english", true},
        {"en-US", "en", false},
        {"en-us", "EN-US", true},
        // Undetermined and missing tags never match.
        {std::nullopt, "en", false},
        {"", "en", false},
        {"   ", "en", false},
        {"und", "en", false},
        {"eng", "", false},
        {"eng", " \t", false},
        {"en\n", "en", false},
        // Norwegian written forms stay apart; Portuguese regions match only por.
        {"nb", "no", false},
        {"nob", "nn", false},
        {"nor", "no", true},
        {"por", "pt-br", true},
        {"pt-br", "pt-br", true},
        {"pt", "pt-br", false},
        {"portuguese", "pt-br", false},
        {"pt-br", "pt-pt", false},
        {"por", "pt", true},
        {"heb", "he", true},
        {"fas", "fa", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageMatcher::languageMatches(c.tag, c.wanted), c.matches)
            << (c.tag ? "\"" + *c.tag + "\"" : "nil") << " vs \"" << c.wanted << "\"";
    // The size of the synonym table is pinned: adding or removing an entry must update this count.
    EXPECT_EQ(LanguageMatcher::languageSynonyms().size(), 36u);
}

// Builds a track with the given id and language; the codec defaults to subrip and every flag to
// false.
TrackInfo track(int id, std::optional<std::string> language, std::string codec = "subrip", bool forced = false,
                bool hearingImpaired = false, bool commentary = false, bool isDefault = false)
{
    TrackInfo t;
    t.id = id;
    t.language = std::move(language);
    t.codec = std::move(codec);
    t.isForced = forced;
    t.isHearingImpaired = hearingImpaired;
    t.isCommentary = commentary;
    t.isDefault = isDefault;
    return t;
}

TEST(TrackChooser, AudioChoiceTable)
{
    const std::vector<TrackInfo> frenchEnglish = {track(0, "fre", "aac"), track(1, "eng", "aac")};
    // Track ids here do not equal positions: id 1 comes first. Track 2 is the only default, track
    // 3 has no language, and track 4 is a second Arabic track tagged ar.
    const std::vector<TrackInfo> arabicEnglishUnd = {track(1, "ara", "aac"),
                                                     track(2, "eng", "aac", false, false, false, true),
                                                     track(3, std::nullopt, "aac"), track(4, "ar", "ac3")};
    struct Case {
        std::string name;
        const std::vector<TrackInfo>* tracks;
        std::optional<int32_t> override;
        std::vector<std::string> preferred;
        std::optional<int32_t> want;
    };
    // Results and overrides are track ids: in arabicEnglishUnd the answer 1 is the first track and
    // the override 3 is the third. With frenchEnglish, en listed first picks the English track
    // though French comes first in the file. None leaves the backend its own default.
    const std::vector<Case> cases = {
        {"first language wins over track order", &frenchEnglish, std::nullopt, {"en", "fr"}, 1},
        {"override wins over languages", &frenchEnglish, 0, {"en", "fr"}, 0},
        {"override nobody carries is ignored", &frenchEnglish, 7, {"en", "fr"}, 1},
        {"no preference: backend default", &frenchEnglish, std::nullopt, {}, std::nullopt},
        {"no language matches", &frenchEnglish, std::nullopt, {"ja"}, std::nullopt},
        {"Arabic by its English name, first such track", &arabicEnglishUnd, std::nullopt, {"Arabic"}, 1},
        {"default flag plays no part", &arabicEnglishUnd, std::nullopt, {"ar", "en"}, 1},
        {"untagged track is never chosen by language", &arabicEnglishUnd, std::nullopt, {"und", ""}, std::nullopt},
        {"override may pick the untagged track", &arabicEnglishUnd, 3, {"ar"}, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrackChooser::selectAudioIndex(*c.tracks, c.override, c.preferred), c.want) << c.name;
}

TEST(TrackChooser, SubtitleChoiceTable)
{
    // Four English subtitle tracks, one of each kind: forced text, hearing-impaired text, full
    // bitmap and full text.
    const TrackInfo forced = track(2, "eng", "subrip", true);
    const TrackInfo hearing = track(3, "eng", "subrip", false, true);
    const TrackInfo pgs = track(4, "eng", "hdmv_pgs_subtitle");
    const TrackInfo plain = track(5, "eng", "ass");
    struct Case {
        std::string name;
        std::vector<TrackInfo> tracks;
        std::vector<std::string> preferred;
        std::optional<int32_t> want;
    };
    // Ranking traced from the rows: full text first, then full bitmap, both ahead of
    // hearing-impaired or forced tracks. Commentary falls below a forced bitmap track, and a text
    // track flagged both forced and hearing-impaired loses to a hearing-impaired bitmap track. The
    // order of languages comes before the kind of track: a forced English track beats a full
    // German one because en is listed before de. A pt-br wish takes por, not pt.
    const std::vector<Case> cases = {
        {"full bitmap beats hearing-impaired and forced text", {forced, hearing, pgs}, {"en"}, 4},
        {"full text beats full bitmap", {forced, hearing, pgs, plain}, {"en"}, 5},
        {"first language with any track decides", {track(6, "deu"), track(7, "eng", "subrip", true)}, {"en", "de"}, 7},
        {"commentary scores worst even when forced",
         {track(8, "ara", "subrip", true, false, true), track(9, "ara", "dvd_subtitle", true)},
         {"ar"},
         9},
        {"forced beats hearing-impaired when both flags",
         {track(10, "ara", "subrip", true, true), track(11, "ara", "dvb_subtitle", false, true)},
         {"ara"},
         11},
        {"ties go to the earlier track", {track(12, "fre"), track(13, "fra")}, {"fr"}, 12},
        {"no preference: no subtitle", {plain}, {}, std::nullopt},
        {"undetermined tracks are never chosen", {track(14, std::nullopt), track(15, "und")}, {"en"}, std::nullopt},
        {"pt-br wish takes por", {track(16, "pt"), track(17, "por")}, {"pt-br"}, 17},
    };
    for (const Case& c : cases) EXPECT_EQ(TrackChooser::selectSubtitleIndex(c.tracks, c.preferred), c.want) << c.name;
}

TEST(TrackChooser, SystemPlayerAudioCodecs)
{
    // PCM_F32LE is accepted while PCM_S32LE is not, so the sample format decides and not merely
    // PCM; Opus and Vorbis are refused along with DTS, TrueHD and AV_CODEC_ID_NONE.
    for (const int id : {AV_CODEC_ID_EAC3, AV_CODEC_ID_FLAC, AV_CODEC_ID_AAC, AV_CODEC_ID_MP3, AV_CODEC_ID_PCM_F32LE})
        EXPECT_TRUE(TrackChooser::systemPlayerCanDecodeAudio(id)) << id;
    for (const int id : {AV_CODEC_ID_DTS, AV_CODEC_ID_TRUEHD, AV_CODEC_ID_OPUS, AV_CODEC_ID_VORBIS,
                         AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_NONE})
        EXPECT_FALSE(TrackChooser::systemPlayerCanDecodeAudio(id)) << id;
}

} // namespace
