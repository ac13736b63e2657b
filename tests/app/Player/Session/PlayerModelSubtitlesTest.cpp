// The player model's subtitle discovery, ranking and automatic choice over a real subtitle
// resolver whose five services answer from one loopback site.
#include "tests/app/Player/Session/SubtitleRig.h"

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

QStringList subsTitles(const QList<SubtitleCandidate>& list)
{
    QStringList out;
    for (const auto& c : list) out.append(c.title.value_or(QString()));
    return out;
}

QString shownText(const PlayerModel& model)
{
    return model.resolvedSub() && !model.resolvedSub()->cues.isEmpty() ? model.resolvedSub()->cues.first().text
                                                                       : QString();
}

} // namespace

// Wyzie rows are ranked ahead of SubDL's, with the forced one last, and each is tried in turn
// until a download succeeds.
TEST(PlayerModelSubtitles, DiscoveryListsWhatAnsweredAndAppliesTheFirstUsableNonForcedCandidate)
{
    SubtitleRig s;
    // Two of the five services fail, so only Wyzie and SubDL answers can be listed.
    s.breakTwoServices();
    // A row whose third value is false has no file served, so fetching it fails; here that is
    // "Film 1080p", the first in line.
    s.wyzie({"ar"},
            {{"Film forced", "/w-forced.srt"}, {"Film 1080p", "/w-1080.srt", false}, {"Film WEB", "/w-web.srt"}});
    s.subdl({{"SubDL release", "/subdl.srt"}});
    auto model = s.film();
    s.startAndDiscover(*model);

    // In the services' fixed order, the broken ones absent.
    EXPECT_EQ(subsTitles(model->subCandidates()),
              (QStringList{QStringLiteral("Film forced"), QStringLiteral("Film 1080p"), QStringLiteral("Film WEB"),
                           QStringLiteral("SubDL release")}));
    ASSERT_TRUE(waitUntil([&] { return model->resolvedSub().has_value(); }));
    // The forced one goes last; the first in line fails to download and the next is applied.
    EXPECT_EQ(shownText(*model), QStringLiteral("Film WEB"));
    // Index 2 of the listed order is "Film WEB", the one that downloaded, so the active id follows
    // the applied candidate rather than its place in the ranking.
    EXPECT_EQ(model->activeSubId(), model->subCandidates()[2].id);
    EXPECT_EQ(model->resolvedSub()->source, QStringLiteral("wyzie"));
    // Traced: 1080p is requested and fails, WEB succeeds, so neither the forced row nor the SubDL
    // row is ever fetched.
    EXPECT_TRUE(s.requested("/w-1080.srt"));
    EXPECT_FALSE(s.requested("/w-forced.srt"));
    EXPECT_FALSE(s.requested("/subdl.srt"));
    EXPECT_FALSE(model->subsOff());
    EXPECT_EQ(model->activeSubLang(), QStringLiteral("ar"));
    EXPECT_FALSE(model->subMessage());
    // An automatic choice is not remembered for the title.
    EXPECT_FALSE(s.rig.env->prefs().rememberedSubtitleChoice(QStringLiteral("tt0111161")));
    model->teardown();
}

TEST(PlayerModelSubtitles, ThePreferredLanguageIsAppliedAndAnArabicRequestFallsBackToEnglishWithANotice)
{
    struct Case {
        const char* name;
        const char* preferred; // the subtitle language of the preferences
        bool notice;
    };
    for (const Case c :
         {Case{"Arabic preferred, only English found", "ar", true}, Case{"English preferred", "en", false}}) {
        SubtitleRig s;
        // Set before the model is built, so the automatic choice at start reads it.
        s.rig.env->prefs().setSubtitleLang(QString::fromLatin1(c.preferred));
        s.wyzie({"en"}, {{"Film English", "/w-en.srt"}});
        s.subdl({});
        auto model = s.film();
        s.rig.startAndWait(*model);
        ASSERT_TRUE(waitUntil([&] { return model->resolvedSub().has_value(); })) << c.name;
        EXPECT_EQ(model->resolvedSub()->language, QStringLiteral("en")) << c.name;
        EXPECT_EQ(shownText(*model), QStringLiteral("Film English")) << c.name;
        EXPECT_EQ(model->activeSubLang(), QStringLiteral("en")) << c.name;
        // The fallback notice only appears when Arabic was asked for; advancing the fake clock 2.5
        // s must clear it, and the English case never shows one.
        if (c.notice) {
            EXPECT_EQ(model->subMessage(), QStringLiteral("لا توجد ترجمة عربية — تم عرض الإنجليزية")) << c.name;
            s.rig.advance(2500ms);
        }
        EXPECT_FALSE(model->subMessage()) << c.name;
        model->teardown();
    }
}

TEST(PlayerModelSubtitles, ARememberedChoiceRanksItsSourceAndTitleFirstAndARememberedOffAppliesNothing)
{
    SubtitleRig s;
    // Remembers SubDL's "SubDL B" in Arabic for this film; its file is not served.
    s.rig.env->prefs().rememberSubtitleChoice(QStringLiteral("subdl"), QStringLiteral("SubDL B"), QStringLiteral("ar"),
                                              QStringLiteral("tt0111161"));
    s.wyzie({"ar"}, {{"Wyzie row", "/w.srt"}});
    s.subdl({{"SubDL A", "/a.srt"}, {"SubDL B", "/b.srt", false}, {"SubDL C", "/c.srt"}});
    auto model = s.film();
    s.rig.startAndWait(*model);
    ASSERT_TRUE(waitUntil([&] { return model->resolvedSub().has_value(); }));
    // The remembered title first (its file is gone), then the rest of its service in order.
    EXPECT_TRUE(s.requested("/b.srt"));
    EXPECT_EQ(shownText(*model), QStringLiteral("SubDL A"));
    EXPECT_FALSE(s.requested("/w.srt"));
    EXPECT_FALSE(s.requested("/c.srt"));
    // The listed order stays the services' fixed order; a remembered choice only changes which is
    // tried first.
    EXPECT_EQ(subsTitles(model->subCandidates()),
              (QStringList{QStringLiteral("Wyzie row"), QStringLiteral("SubDL A"), QStringLiteral("SubDL B"),
                           QStringLiteral("SubDL C")}));
    EXPECT_FALSE(model->subMessage());
    model->teardown();

    // Switched off for the title: listed, marked off, nothing downloaded.
    s.rig.env->prefs().rememberSubtitleOff(QStringLiteral("tt0111161"));
    // The request log is cleared so the checks below only see what the second model fetched.
    s.site.site.clearRequests();
    auto off = s.film();
    s.rig.startAndWait(*off);
    ASSERT_TRUE(waitUntil([&] { return off->subsOff(); }));
    EXPECT_EQ(off->subCandidates().size(), 4);
    // Gives any download time to happen before asserting that none was made.
    spinFor(100ms);
    EXPECT_FALSE(off->resolvedSub());
    EXPECT_FALSE(s.requested("/a.srt"));
    off->teardown();
}

TEST(PlayerModelSubtitles, ALanguageSwitchAppliesAndRemembersOrSaysThereIsNone)
{
    SubtitleRig s;
    // With subtitles off by default and nothing remembered, candidates are listed but none is
    // applied.
    s.rig.env->prefs().setSubtitleDefaultOn(false);
    s.wyzie({"en"}, {{"Film English", "/w-en.srt"}});
    s.subdl({});
    auto model = s.film();
    s.rig.startAndWait(*model);
    ASSERT_TRUE(waitUntil([&] { return !model->subCandidates().isEmpty(); }));
    spinFor(100ms);
    EXPECT_FALSE(model->resolvedSub()); // listed only: no default and nothing remembered

    // An explicit language choice applies a candidate, shows a notice and is remembered for the
    // title with its service and language.
    model->selectSubtitleLanguage(QStringLiteral("en"));
    ASSERT_TRUE(waitUntil([&] { return model->resolvedSub().has_value(); }));
    EXPECT_EQ(model->subMessage(), QStringLiteral("تم عرض الترجمة الإنجليزية"));
    const auto remembered = s.rig.env->prefs().rememberedSubtitleChoice(QStringLiteral("tt0111161"));
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->source, QStringLiteral("wyzie"));
    EXPECT_EQ(remembered->lang, QStringLiteral("en"));

    // No Arabic candidate exists, so the applied subtitle is dropped, the list comes back empty
    // and the no-Arabic notice is shown.
    model->selectSubtitleLanguage(QStringLiteral("ar"));
    ASSERT_TRUE(waitUntil([&] { return !model->resolvedSub().has_value(); }));
    EXPECT_EQ(model->subMessage(), QStringLiteral("لا توجد ترجمة عربية"));
    EXPECT_TRUE(model->subCandidates().isEmpty());
    model->teardown();
}
