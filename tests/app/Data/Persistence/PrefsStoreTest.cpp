/*
 * Tests PrefsStore over a Machine's standard Defaults, cloud store and clock. It checks defaults
 * for absent keys, and values of the wrong kind that read as defaults and move to a ".unreadable"
 * key on the first write. It checks that every assignment writes but only a change emits a signal,
 * and that the lock code is hashed. It also covers recent searches, subtitle memory per title,
 * debrid tokens kept only in a SecretStore, and a restart that restores each preference. The
 * SecretStore is optional (nullptr in most tests) and works asynchronously, so tests wait on
 * secretsWriting and secretsLoaded before reading back.
 */
#include "app/Data/Persistence/CodeHash.h"
#include "app/Data/Persistence/PrefsStore.h"
#include "tests/app/Data/Persistence/StoreFixture.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

#include <qcoro/qcorotask.h>

using namespace vezl;
using namespace vezl::test;

namespace {

// Sends secrets to files under the machine's temporary folder instead of the system keyring, so
// each test has its own and a reopened store sees the same secrets.
plat::SecretStore::Options fileSecrets(const Machine& m)
{
    plat::SecretStore::Options options;
    options.useKeyring = false;
    options.fallbackFolder = m.dir.path() + "/secrets";
    return options;
}

// Blocks on the coroutine read; nullopt when the key is absent.
std::optional<QByteArray> readSecret(plat::SecretStore& secrets, const QString& key)
{
    return QCoro::waitFor(secrets.read(key));
}

} // namespace

TEST(PrefsStore, DefaultsWhenNothingIsStored)
{
    Machine m;
    PrefsStore prefs(*m.standard, m.cloud, nullptr, m.clock);
    // Each getter's value when no key exists: the active profile falls back to "you" and the cloud
    // sync flag to on.
    EXPECT_EQ(prefs.subtitleLang(), "ar");
    EXPECT_TRUE(prefs.subtitleDefaultOn());
    EXPECT_EQ(prefs.subtitleScale(), 1.0);
    EXPECT_EQ(prefs.subtitleBoxOpacity(), 0.42);
    EXPECT_FALSE(prefs.subtitleOutline());
    EXPECT_EQ(prefs.subtitlePosition(), "bottom");
    EXPECT_FALSE(prefs.pinCode());
    EXPECT_EQ(prefs.unlockedUntil(), 0.0);
    EXPECT_EQ(prefs.aspectMode(), "fit");
    EXPECT_FALSE(prefs.maxVideoHeight());
    EXPECT_EQ(prefs.playbackSpeed(), 1.0);
    EXPECT_FALSE(prefs.preferredAudioLang());
    EXPECT_TRUE(prefs.recentSearches().isEmpty());
    EXPECT_TRUE(prefs.debridCredentials().empty());
    EXPECT_FALSE(prefs.debridPromoSeen());
    EXPECT_EQ(prefs.activeProfile(), "you");
    EXPECT_TRUE(prefs.iCloudSyncEnabled());
    EXPECT_FALSE(prefs.rememberedSubtitleChoice("tt1"));
    EXPECT_TRUE(prefs.installedAddons().empty());
    EXPECT_FALSE(prefs.addonCloudEnabled());
}

TEST(PrefsStore, ValuesOfAnotherKindGiveTheDefaultAndAreKeptAside)
{
    Machine m;
    // Each key holds a kind the store rejects for it, except playback_speed, where an integer
    // still reads as a double.
    m.standard->setString("subtitle_scale", "1.5");
    m.standard->setString("icloud_sync_enabled", "no");
    m.standard->setInteger("playback_speed", 2); // an integer reads as a double
    m.standard->setDouble("max_video_height", 720.0);
    m.standard->setDictionary("subtitle_choice_by_title", {{"tt1", QVariantMap{{"source", qint64(3)}}}});
    // "rss" is not a known add-on kind, so the whole list is unreadable and starts empty.
    m.standard->setData("installed_addons", R"([{"id":"a","name":"A","url":"u","kind":"rss","enabled":true}])");
    m.standard->setData("removed_addons", "{oops");
    PrefsStore prefs(*m.standard, m.cloud, nullptr, m.clock);
    EXPECT_EQ(prefs.subtitleScale(), 1.0);
    EXPECT_TRUE(prefs.iCloudSyncEnabled());
    EXPECT_EQ(prefs.playbackSpeed(), 2.0);
    EXPECT_FALSE(prefs.maxVideoHeight());
    EXPECT_FALSE(prefs.rememberedSubtitleChoice("tt1"));
    EXPECT_TRUE(prefs.installedAddons().empty());
    EXPECT_TRUE(prefs.removedAddons().empty());

    // Nothing is lost: the first write moves the unreadable value aside.
    prefs.setSubtitleScale(1.25);
    prefs.setICloudSyncEnabled(false);
    prefs.rememberSubtitleOff("tt2");
    prefs.upsertAddon({"b", "B", "u", StreamAddon::Kind::m3u, true, std::nullopt, std::nullopt});
    prefs.removeAddon("c");
    EXPECT_EQ(m.standard->string("subtitle_scale.unreadable"), "1.5");
    EXPECT_EQ(m.standard->string("icloud_sync_enabled.unreadable"), "no");
    EXPECT_TRUE(m.standard->dictionary("subtitle_choice_by_title.unreadable"));
    EXPECT_EQ(m.standard->data("installed_addons.unreadable"),
              QByteArray(R"([{"id":"a","name":"A","url":"u","kind":"rss","enabled":true}])"));
    EXPECT_EQ(m.standard->data("removed_addons.unreadable"), QByteArray("{oops"));
    prefs.setSubtitleScale(1.5);
    // A second write finds no unreadable value left, so no numbered side key appears.
    EXPECT_FALSE(m.standard->contains("subtitle_scale.unreadable.2")) << "kept aside once";
}

TEST(PrefsStore, EveryAssignmentWritesButOnlyAChangeNotifies)
{
    Machine m;
    PrefsStore prefs(*m.standard, m.cloud, nullptr, m.clock);
    QSignalSpy speed(&prefs, &PrefsStore::playbackSpeedChanged);
    // With the key removed, assigning the value already held still writes it but emits nothing,
    // because the property did not change.
    m.standard->remove("playback_speed");
    prefs.setPlaybackSpeed(1.0);
    EXPECT_EQ(speed.count(), 0);
    EXPECT_EQ(m.standard->doubleValue("playback_speed"), 1.0);
    prefs.setPlaybackSpeed(1.5);
    EXPECT_EQ(speed.count(), 1);

    struct Case {
        const char* what;
        std::function<void()> assign;
        const char* key;
        std::optional<QVariant> stored;
    };
    // The stored form of each assignment: a height as an integer, an absent optional or blank
    // string removes the key, and the audio language is trimmed and lowered.
    const std::vector<Case> cases = {
        {"a height is an integer", [&] { prefs.setMaxVideoHeight(1080); }, "max_video_height", QVariant(qint64(1080))},
        {"no height removes", [&] { prefs.setMaxVideoHeight(std::nullopt); }, "max_video_height", std::nullopt},
        {"audio language trimmed and lowered", [&] { prefs.setPreferredAudioLang(QString(" \tAR ")); },
         "preferred_audio_lang", QVariant(QString("ar"))},
        {"blank audio language removes", [&] { prefs.setPreferredAudioLang(QString("   ")); }, "preferred_audio_lang",
         std::nullopt},
        {"empty code removes", [&] { prefs.setPinCode(QString("")); }, "pin_code", std::nullopt},
        {"aspect", [&] { prefs.setAspectMode("zoom"); }, "aspect_mode", QVariant(QString("zoom"))},
        {"unlock time", [&] { prefs.setUnlockedUntil(1767225600.5); }, "unlocked_until", QVariant(1767225600.5)},
    };
    for (const auto& c : cases) {
        c.assign();
        if (c.stored) {
            ASSERT_TRUE(m.standard->contains(c.key)) << c.what;
            // Reads back with the accessor that matches the expected kind.
            if (c.stored->typeId() == QMetaType::LongLong)
                EXPECT_EQ(m.standard->integer(c.key), c.stored->toLongLong()) << c.what;
            else if (c.stored->typeId() == QMetaType::Double)
                EXPECT_EQ(m.standard->doubleValue(c.key), c.stored->toDouble()) << c.what;
            else
                EXPECT_EQ(m.standard->string(c.key), c.stored->toString()) << c.what;
        } else {
            EXPECT_FALSE(m.standard->contains(c.key)) << c.what;
        }
    }
    // The property keeps what was assigned; the normalised form is what a restart reads.
    prefs.setPreferredAudioLang(QString(" EN "));
    EXPECT_EQ(prefs.preferredAudioLang(), QString(" EN "));
    prefs.setPinCode(QString(""));
    EXPECT_EQ(prefs.pinCode(), QString(""));
    // An empty code counts as no code, even though the property holds the empty string.
    EXPECT_FALSE(prefs.hasPinCode());
}

TEST(PrefsStore, TheLockCodeIsStoredAsAHash)
{
    Machine m;
    {
        PrefsStore prefs(*m.standard, m.cloud, nullptr, m.clock);
        prefs.setPinCode(QString("2580"));
        EXPECT_TRUE(prefs.verifyPinCode("2580"));
        EXPECT_FALSE(prefs.verifyPinCode("2581"));
        // The stored string is a hash, and pinCode returns that hash, not the digits.
        ASSERT_TRUE(m.standard->string("pin_code"));
        EXPECT_TRUE(CodeHash::isHash(*m.standard->string("pin_code")));
        EXPECT_EQ(prefs.pinCode(), m.standard->string("pin_code"));
    }
    // After reopening, the stored hash alone still verifies.
    m.reopen();
    PrefsStore prefs(*m.standard, m.cloud, nullptr, m.clock);
    EXPECT_TRUE(prefs.verifyPinCode("2580"));

    // A code an older version kept in the clear is hashed at start.
    Machine old;
    // A plain four-digit value found at start is replaced by its hash, and verify still accepts
    // the digits.
    old.standard->setString("pin_code", "1111");
    PrefsStore upgraded(*old.standard, old.cloud, nullptr, old.clock);
    EXPECT_TRUE(upgraded.verifyPinCode("1111"));
    EXPECT_NE(old.standard->string("pin_code"), "1111");
}

TEST(PrefsStore, RecentSearches)
{
    Machine m;
    PrefsStore prefs(*m.standard, m.cloud, nullptr, m.clock);
    // Whitespace-only input is dropped before any write.
    prefs.addRecentSearch("   \t ");
    EXPECT_FALSE(m.standard->contains("recent_searches"));
    // Eleven trimmed entries against a limit of ten: newest first, so q1 falls off.
    for (int i = 1; i <= 11; ++i) prefs.addRecentSearch(QStringLiteral(" q%1 ").arg(i));
    ASSERT_EQ(prefs.recentSearches().size(), 10);
    EXPECT_EQ(prefs.recentSearches().first(), "q11");
    EXPECT_EQ(prefs.recentSearches().last(), "q2");
    // Matching ignores case: Q5 replaces q5 and moves to the front in its new case.
    prefs.addRecentSearch("Q5");
    EXPECT_EQ(prefs.recentSearches().first(), "Q5");
    EXPECT_EQ(
        prefs.recentSearches().filter(QRegularExpression("^q5$", QRegularExpression::CaseInsensitiveOption)).size(), 1);
    // Removal also trims and ignores case, and the stored list matches the property.
    prefs.removeRecentSearch("  Q7");
    EXPECT_FALSE(prefs.recentSearches().contains("q7", Qt::CaseInsensitive));
    EXPECT_EQ(m.standard->stringList("recent_searches"), prefs.recentSearches());
    // Newlines are not trimmed.
    prefs.addRecentSearch("x\n");
    EXPECT_EQ(prefs.recentSearches().first(), "x\n");
}

TEST(PrefsStore, SubtitleMemoryPerTitle)
{
    Machine m;
    {
        PrefsStore prefs(*m.standard, m.cloud, nullptr, m.clock);
        // Off and a choice exclude each other per title: remembering one clears the other.
        prefs.rememberSubtitleOff("tt1");
        EXPECT_TRUE(prefs.isSubtitleOffPreferred("tt1"));
        EXPECT_FALSE(prefs.rememberedSubtitleChoice("tt1"));
        // An empty label is stored as none, so the choice reads back with nullopt.
        prefs.rememberSubtitleChoice("opensubs", QString(""), "en", "tt1");
        EXPECT_FALSE(prefs.isSubtitleOffPreferred("tt1"));
        EXPECT_EQ(prefs.rememberedSubtitleChoice("tt1"), (SubtitleChoice{"opensubs", std::nullopt, "en"}));
        prefs.rememberSubtitleChoice("subdl", QString("Arabic HI"), "ar", "tt2");
        // An empty title id is ignored by both calls and both reads.
        prefs.rememberSubtitleChoice("x", QString("y"), "fr", "");
        prefs.rememberSubtitleOff("");
        EXPECT_FALSE(prefs.isSubtitleOffPreferred(""));
        EXPECT_FALSE(prefs.rememberedSubtitleChoice(""));
    }
    m.reopen();
    auto map = *m.standard->dictionary("subtitle_choice_by_title");
    // Only tt1 and tt2 were kept.
    EXPECT_EQ(map.size(), 2);
    // Hand-written records: tt3 lacks a language and reads it as "ar"; tt4's off flag is a string,
    // so it reads as neither off nor a choice.
    map.insert("tt3", QVariantMap{{"source", "s"}});
    map.insert("tt4", QVariantMap{{"off", "yes"}});
    m.standard->setDictionary("subtitle_choice_by_title", map);
    PrefsStore prefs(*m.standard, m.cloud, nullptr, m.clock);
    EXPECT_EQ(prefs.rememberedSubtitleChoice("tt2"), (SubtitleChoice{"subdl", QString("Arabic HI"), "ar"}));
    EXPECT_EQ(prefs.rememberedSubtitleChoice("tt3"), (SubtitleChoice{"s", std::nullopt, "ar"}));
    EXPECT_FALSE(prefs.isSubtitleOffPreferred("tt4"));
    EXPECT_FALSE(prefs.rememberedSubtitleChoice("tt4"));
}

TEST(PrefsStore, DebridTokensLiveInTheSecretStoreOnly)
{
    Machine m;
    // A token kept in plain text under standard defaults is moved, trimmed, into the secret store.
    m.standard->setString("torbox_token", " legacy-tb \n"); // an older version kept it in the clear
    {
        plat::SecretStore secrets(fileSecrets(m));
        PrefsStore prefs(*m.standard, m.cloud, &secrets, m.clock);
        // A blank token counts as none, leaving only the moved one.
        prefs.setRealDebridToken(QString("  \n"));
        auto credentials = prefs.debridCredentials();
        ASSERT_EQ(credentials.size(), 1u);
        EXPECT_EQ(credentials[0].provider, DebridProvider::torBox);
        EXPECT_EQ(credentials[0].token, "legacy-tb");

        prefs.setRealDebridToken(QString(" rd-secret "));
        credentials = prefs.debridCredentials();
        ASSERT_EQ(credentials.size(), 2u);
        // With both tokens set, realDebrid comes before torBox in the list.
        EXPECT_EQ(credentials[0].provider, DebridProvider::realDebrid);
        EXPECT_EQ(credentials[0].token, "rd-secret");
        // Secret writes run asynchronously, so reads wait until none is pending.
        ASSERT_TRUE(waitUntil([&] { return !prefs.secretsWriting(); }));
        EXPECT_EQ(readSecret(secrets, "real_debrid_token"), QByteArray("rd-secret"));
        EXPECT_EQ(readSecret(secrets, "torbox_token"), QByteArray("legacy-tb"));
        EXPECT_FALSE(m.standard->contains("torbox_token"));
        EXPECT_FALSE(m.standard->contains("real_debrid_token"));
    }
    m.reopen();
    QFile defaultsFile(m.standard->filePath());
    ASSERT_TRUE(defaultsFile.open(QIODevice::ReadOnly));
    // The reopened defaults file holds no trace of the token text.
    EXPECT_FALSE(defaultsFile.readAll().contains("secret"));

    plat::SecretStore secrets(fileSecrets(m));
    PrefsStore prefs(*m.standard, m.cloud, &secrets, m.clock);
    // Tokens come from the secret store asynchronously; the test waits for the load before reading
    // them.
    ASSERT_TRUE(waitUntil([&] { return prefs.secretsLoaded(); }));
    EXPECT_EQ(prefs.realDebridToken(), QString("rd-secret"));
    EXPECT_EQ(prefs.torBoxToken(), QString("legacy-tb"));
    // Clearing a token deletes it from the secret store.
    prefs.setTorBoxToken(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !prefs.secretsWriting(); }));
    EXPECT_FALSE(readSecret(secrets, "torbox_token"));
}

TEST(PrefsStore, ARestartRestoresEveryPreference)
{
    Machine m;
    StreamAddon addon{"x",         "X", "https://x/manifest.json", StreamAddon::Kind::stremio, true, QStringList{"tt"},
                      std::nullopt};
    {
        PrefsStore prefs(*m.standard, m.cloud, nullptr, m.clock);
        prefs.setSubtitleLang("en");
        prefs.setSubtitleDefaultOn(false);
        prefs.setSubtitleScale(1.3);
        prefs.setSubtitleBoxOpacity(0.6);
        prefs.setSubtitleOutline(true);
        prefs.setSubtitlePosition("top");
        prefs.setAspectMode("zoom");
        prefs.setMaxVideoHeight(720);
        prefs.setPlaybackSpeed(1.25);
        prefs.setPreferredAudioLang(QString("EN"));
        prefs.addRecentSearch("dune");
        prefs.setActiveProfile("p_1");
        prefs.setICloudSyncEnabled(false);
        prefs.upsertAddon(addon);
        // A tombstone for an id that was never installed also survives the restart.
        prefs.removeAddon("y");
    }
    m.reopen();
    PrefsStore prefs(*m.standard, m.cloud, nullptr, m.clock);
    EXPECT_EQ(prefs.subtitleLang(), "en");
    EXPECT_FALSE(prefs.subtitleDefaultOn());
    EXPECT_EQ(prefs.subtitleScale(), 1.3);
    EXPECT_EQ(prefs.subtitleBoxOpacity(), 0.6);
    EXPECT_TRUE(prefs.subtitleOutline());
    EXPECT_EQ(prefs.subtitlePosition(), "top");
    EXPECT_EQ(prefs.aspectMode(), "zoom");
    EXPECT_EQ(prefs.maxVideoHeight(), 720);
    EXPECT_EQ(prefs.playbackSpeed(), 1.25);
    // The audio language reads back lowered, as stored, not as it was assigned.
    EXPECT_EQ(prefs.preferredAudioLang(), QString("en"));
    EXPECT_EQ(prefs.recentSearches(), QStringList{"dune"});
    EXPECT_EQ(prefs.activeProfile(), "p_1");
    EXPECT_FALSE(prefs.iCloudSyncEnabled());
    // The restored add-on carries the upsert time, which the local value lacked.
    addon.updatedAt = m.nowMs();
    EXPECT_EQ(prefs.installedAddons(), std::vector<StreamAddon>{addon});
    EXPECT_EQ(prefs.removedAddons().at("y"), m.nowMs());
}
