/*
 * Tests ZipArchive, which lists the members of an in-memory ZIP archive and reads each member's
 * bytes only when asked. Archives come from makeZip and are then patched byte by byte to damage
 * signatures, sizes, offsets, methods and names. entries reads only the end record and central
 * directory, and drops members whose declared size exceeds the cap passed in. Each ZipEntry's
 * data() returns the bytes, or an empty optional when the member cannot be read. All data() calls
 * from one listing draw on one shared unpack budget. The fixture expects warnings in the zip
 * logging category, because damaged members are logged.
 */
#include "app/Data/Subs/ZipArchive.h"

#include "tests/app/Data/Subs/ZipFixture.h"

#include "tests/app/Data/Subs/QtPrinters.h"
#include "tests/support/ExpectedWarnings.h"

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;
using namespace Qt::StringLiterals;

namespace {

// 2 MiB per member, used by almost every listing here. Being a whole number of KiB lets the budget
// tests build members of exactly this size from 1024-byte blocks.
constexpr qint64 memberCap = 2097152;

QStringList names(const QList<ZipEntry>& entries)
{
    QStringList list;
    for (const auto& e : entries) list.append(e.name);
    return list;
}

class ZipArchiveTest : public ::testing::Test {
protected:
    // Damaged members are logged as warnings by design.
    ExpectedWarnings m_zipWarnings{{QStringLiteral("vezl.subs.zip")}};
};

} // namespace

TEST_F(ZipArchiveTest, ReadsStoredAndDeflatedMembersInDirectoryOrder)
{
    const QByteArray srt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";
    // The third field chooses DEFLATE, so only the first member is compressed. The directory and
    // the two later files are stored.
    const QByteArray zip = makeZip({{"Show.S01E01.srt", srt, true},
                                    {"subs/", {}, false},
                                    {"Show.S01E02.srt", srt + "again", false},
                                    {"empty.txt", {}, false}});
    const auto entries = ZipArchive::entries(zip, memberCap);
    ASSERT_EQ(names(entries), QStringList({"Show.S01E01.srt", "subs/", "Show.S01E02.srt", "empty.txt"}));
    EXPECT_FALSE(entries[0].isDirectory);
    EXPECT_TRUE(entries[1].isDirectory);
    EXPECT_EQ(entries[0].data(), srt);
    EXPECT_EQ(entries[2].data(), srt + "again");
    // has_value tells an empty member apart from an unreadable one; both would compare unequal to
    // non-empty bytes.
    EXPECT_EQ(entries[3].data(), QByteArray()) << "an empty stored member gives empty bytes";
    EXPECT_TRUE(entries[3].data().has_value());
    EXPECT_EQ(entries[0].data(), srt) << "each call reads again";
}

TEST_F(ZipArchiveTest, IsZipLooksOnlyAtTheLocalHeaderSignature)
{
    struct Case {
        QByteArray data;
        bool expected;
    };
    // Only the first four bytes decide. Three bytes are too few, and an end-record signature is
    // not a local header, even though it is valid ZIP.
    const QList<Case> cases = {
        {QByteArray("PK\x03", 3), false},
        {QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'), false},
        {QByteArray("PK\x03\x04", 4), true},
        {QByteArray("PK\x03\x04garbage", 11), true},
        {QByteArray("1\n00:00:01,000 --> 00:00:02,000\n"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ZipArchive::isZip(c.data), c.expected) << c.data.toHex().toStdString();
}

TEST_F(ZipArchiveTest, FindsTheEndRecordOnlyWithinTheCommentWindow)
{
    const QByteArray zip = makeZip({{"a.srt", "text", true}});
    // 21 bytes are one short of a 22-byte end record, so no record can be found.
    EXPECT_TRUE(ZipArchive::entries(QByteArray(21, 'P'), memberCap).isEmpty());
    EXPECT_TRUE(ZipArchive::entries(zip.left(zip.size() - 1), memberCap).isEmpty()) << "record cut short";

    // Up to 65536 trailing bytes may follow the end record and it is still found. With one more
    // byte, the backward search no longer reaches it.
    EXPECT_EQ(ZipArchive::entries(zip + QByteArray(65536, 'x'), memberCap).size(), 1);
    EXPECT_TRUE(ZipArchive::entries(zip + QByteArray(65537, 'x'), memberCap).isEmpty());

    // A second end record in the tail, nearer the end, wins: this one announces no members.
    const QByteArray decoy = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    EXPECT_TRUE(ZipArchive::entries(zip + decoy, memberCap).isEmpty());
}

TEST_F(ZipArchiveTest, ADamagedCentralDirectoryKeepsTheMembersBeforeTheDamage)
{
    QList<ZipMember> members;
    for (int i = 1; i <= 5; ++i) members.append({QString("e%1.srt").arg(i), "x", true});
    QByteArray zip = makeZip(members);
    QByteArray badThird = zip;
    // Writing 32 bits at the start of the third header overwrites its signature. The listing stops
    // there but keeps the two headers read before it.
    put32(badThird, centralHeader(zip, 2), 0x12345678);
    EXPECT_EQ(names(ZipArchive::entries(badThird, memberCap)), QStringList({"e1.srt", "e2.srt"}));

    // A directory that runs off the end of the data, and a name longer than what is left.
    QByteArray cut = zip.left(centralHeader(zip, 3) + 20) + zip.mid(endRecord(zip));
    put32(cut, cut.size() - 22 + 16, get32(zip, endRecord(zip) + 16));
    // The end record still announces five members. The fourth header ends 20 bytes in, so it is
    // dropped, while the three whole headers are kept.
    EXPECT_EQ(ZipArchive::entries(cut, memberCap).size(), 3);

    QByteArray longName = zip;
    // A name length of 0xffff in the first header is longer than the data left, so nothing at all
    // is listed.
    put16(longName, centralHeader(zip, 0) + cdNameLength, 0xffff);
    EXPECT_TRUE(ZipArchive::entries(longName, memberCap).isEmpty());

    QByteArray offsetPastEnd = zip;
    // The directory offset in the end record lies past the data, so there is no directory to walk.
    put32(offsetPastEnd, endRecord(zip) + 16, 0xfffffff0);
    EXPECT_TRUE(ZipArchive::entries(offsetPastEnd, memberCap).isEmpty());
}

TEST_F(ZipArchiveTest, ListsByDeclaredSizeAgainstTheCap)
{
    const QByteArray zip = makeZip({{"big.srt", QByteArray(10, 'a'), true}, {"dir/", {}, false}});
    QByteArray patched = zip;
    // The directory entry is given the largest possible declared size, yet it is listed in both
    // checks below. Only its file sibling is held to the cap.
    put32(patched, centralHeader(zip, 1) + cdUncompressedSize, 0xffffffff);

    put32(patched, centralHeader(zip, 0) + cdUncompressedSize, memberCap + 1);
    // The cap is inclusive: memberCap + 1 drops the member, and memberCap itself keeps it.
    EXPECT_EQ(names(ZipArchive::entries(patched, memberCap)), QStringList({"dir/"}));
    put32(patched, centralHeader(zip, 0) + cdUncompressedSize, memberCap);
    EXPECT_EQ(names(ZipArchive::entries(patched, memberCap)), QStringList({"big.srt", "dir/"}));
}

TEST_F(ZipArchiveTest, DecodesNamesAsUtf8OrElseLatin1)
{
    const QByteArray zip = makeZip({{"x", "a", false}, {u"ترجمة.srt"_s, "b", false}});
    QByteArray latin = zip;
    // Names follow the 46-byte fixed header, so this overwrites the single-byte name "x". A lone
    // 0xE9 is not valid UTF-8, so the name falls back to Latin-1.
    latin[centralHeader(zip, 0) + 46] = char(0xE9);
    const auto entries = ZipArchive::entries(latin, memberCap);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].name, QString(QChar(0xE9)));
    // The second name still decodes as UTF-8, so the fallback is chosen per member. Its data still
    // reads after the first name was patched.
    EXPECT_EQ(entries[1].name, u"ترجمة.srt"_s);
    EXPECT_EQ(entries[1].data(), QByteArray("b"));
}

TEST_F(ZipArchiveTest, AbsurdNamesAreListedVerbatimAndNeverUsedAsPaths)
{
    const QStringList absurd = {"../evil.srt", "/abs.srt", "\\abs.srt", "a/../../b.srt", QString(3000, u'n')};
    QList<ZipMember> members;
    for (const auto& name : absurd) members.append({name, name.toUtf8(), true});
    const auto entries = ZipArchive::entries(makeZip(members), memberCap);
    // Names come back exactly as stored, including path traversal and a 3000-character name. Each
    // member's data is reached by its header offset, never through its name.
    ASSERT_EQ(names(entries), absurd);
    for (const auto& e : entries) EXPECT_EQ(e.data(), e.name.toUtf8());
}

TEST_F(ZipArchiveTest, InflatedSizeIsCheckedAgainstTheDeclaredSize)
{
    struct Case {
        qsizetype actual;
        quint32 declared;
        std::optional<qsizetype> expected;
    };
    const QList<Case> cases = {
        {101, 100, std::nullopt},
        {100, 100, 100},
        {99, 100, 99},
        {20, 10, 20}, // up to 63 bytes pass whatever the declared size
        {63, 0, 63},
        {64, 0, std::nullopt},
        {0, 0, std::nullopt}, // inflates to nothing
    };
    QList<ZipMember> members;
    for (const auto& c : cases)
        members.append({QString("m%1.srt").arg(members.size()), QByteArray(c.actual, 'z'), true});
    QByteArray zip = makeZip(members);
    // zipfile writes true sizes, so the declared sizes are patched afterwards. Only the central
    // directory copy changes.
    for (int i = 0; i < cases.size(); ++i) put32(zip, centralHeader(zip, i) + cdUncompressedSize, cases[i].declared);

    const auto entries = ZipArchive::entries(zip, memberCap);
    ASSERT_EQ(entries.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(testing::Message() << c.actual << " bytes declared as " << c.declared);
        const auto data = entries[i].data();
        // Presence is compared first. The bytes are compared only when both sides hold data; for
        // example, 101 bytes declared as 100 must be absent.
        ASSERT_EQ(data.has_value(), c.expected.has_value());
        if (data) {
            EXPECT_EQ(*data, QByteArray(c.actual, 'z'));
        }
    }
}

TEST_F(ZipArchiveTest, DamagedMembersGiveAbsentDataAndLeaveTheRestUsable)
{
    // Each case damages only the first member. The second must still list and read as "fine",
    // showing the damage stays contained.
    const QByteArray zip = makeZip({{"bad.srt", QByteArray(500, 'q'), true}, {"good.srt", "fine", true}});
    const qsizetype first = centralHeader(zip, 0);

    QByteArray offsetPastEnd = zip;
    put32(offsetPastEnd, first + cdLocalOffset, zip.size() + 10);
    QByteArray method12 = zip;
    put16(method12, first + cdMethod, 12);
    QByteArray sizePastEnd = zip;
    put32(sizePastEnd, first + cdCompressedSize, 0x7fffffff);
    QByteArray corrupt = zip;
    // The first member starts at offset 0. Its data begins after the 30-byte fixed local header
    // and the 7-byte name "bad.srt", with no extra field.
    corrupt[30 + 7] = char(0xff); // first byte of the member's DEFLATE data: a reserved block type
    QByteArray cutStream = zip;
    // Three bytes are dropped from the declared compressed length, so the stream ends before its
    // final block.
    put32(cutStream, first + cdCompressedSize, get32(zip, first + cdCompressedSize) - 3);
    QByteArray storedOverCap = makeZip({{"bad.srt", QByteArray(500, 'q'), false}, {"good.srt", "fine", true}});
    // A declared size of 10 passes the listing cap of 100. The 500 bytes actually stored exceed
    // that cap when read.
    put32(storedOverCap, centralHeader(storedOverCap, 0) + cdUncompressedSize, 10);

    struct Case {
        const char* label;
        QByteArray archive;
        qint64 cap;
    };
    const QList<Case> cases = {
        {"local header offset past the end", offsetPastEnd, memberCap},
        {"method 12", method12, memberCap},
        {"data runs past the end", sizePastEnd, memberCap},
        {"corrupt DEFLATE data", corrupt, memberCap},
        {"DEFLATE stream cut before its final block", cutStream, memberCap},
        {"stored member longer than the cap", storedOverCap, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto entries = ZipArchive::entries(c.archive, c.cap);
        ASSERT_EQ(names(entries), QStringList({"bad.srt", "good.srt"}));
        EXPECT_FALSE(entries[0].data().has_value());
        EXPECT_EQ(entries[1].data(), QByteArray("fine"));
    }
}

TEST_F(ZipArchiveTest, AllMembersTogetherUnpackAtMost64MiB)
{
    // 40 members of 2 MiB each deflate to a few KiB: a small archive that would unpack to 80 MiB.
    QList<ZipMember> members;
    for (int i = 0; i < 40; ++i)
        members.append({QString("ep%1.srt").arg(i), QByteArray(1024, '0'), true, int(memberCap / 1024)});
    const QByteArray zip = makeZip(members);
    ASSERT_LT(zip.size(), 1 << 20);

    // Listing unpacks nothing, so names can be tested first.
    const auto entries = ZipArchive::entries(zip, memberCap);
    ASSERT_EQ(entries.size(), 40);

    const qint64 perRead = memberCap;
    // Each successful read costs memberCap. With 64 MiB in total this comes to 32 reads; the rest
    // of the 40 must fail.
    const int affordable = int(ZipArchive::maxTotalUnpackedBytes / perRead);
    int read = 0;
    for (const auto& e : entries) {
        if (const auto data = e.data()) {
            EXPECT_EQ(data->size(), memberCap);
            ++read;
        }
    }
    EXPECT_EQ(read, affordable);
    // Once the budget is spent, even an entry that was read before fails, so repeated reads are
    // not free.
    EXPECT_FALSE(entries[0].data().has_value()) << "reading again draws on the same budget";

    // A fresh listing of the same bytes has a budget of its own.
    EXPECT_TRUE(ZipArchive::entries(zip, memberCap)[0].data().has_value());
}

TEST_F(ZipArchiveTest, MembersThatFailToInflateCostTheBudgetOnlyWhatTheyInflated)
{
    // 40 members that claim 2 MiB each but whose DEFLATE data is refused at its first byte,
    // then a subtitle that is fine: the failures must not spend the archive's budget.
    QList<ZipMember> members;
    for (int i = 0; i < 40; ++i)
        members.append({QString("bad%1.srt").arg(i), QByteArray(1024, '0'), true, int(memberCap / 1024)});
    members.append({"good.srt", "fine", true});
    QByteArray zip = makeZip(members);
    for (int i = 0; i < 40; ++i) {
        const qsizetype local = get32(zip, centralHeader(zip, i) + cdLocalOffset);
        // The member's data starts after the 30-byte local header, the name (length at offset 26)
        // and the extra field (length at offset 28).
        zip[local + 30 + get16(zip, local + 26) + get16(zip, local + 28)] = char(0xff); // reserved block type
    }

    const auto entries = ZipArchive::entries(zip, memberCap);
    ASSERT_EQ(entries.size(), 41);
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(entries[i].data().has_value()) << i;
    // Had the 40 refused members been charged their declared 2 MiB each, 80 MiB would exceed the
    // budget and this read would fail.
    EXPECT_EQ(entries[40].data(), QByteArray("fine"));
}

TEST_F(ZipArchiveTest, TruncatedArchivesNeverCrash)
{
    const QByteArray zip = makeZip({{"a.srt", QByteArray(3000, 'a'), true}, {"b.srt", "bbb", false}});
    // Every prefix of the archive is listed and each entry is read. Only the absence of a crash is
    // checked.
    for (qsizetype cut = 0; cut < zip.size(); ++cut) {
        for (const auto& e : ZipArchive::entries(zip.left(cut), memberCap)) (void)e.data();
    }
}
