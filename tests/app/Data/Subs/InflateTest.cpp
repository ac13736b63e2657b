/*
 * Tests the gzip and raw DEFLATE unpacking used for subtitle downloads. The helpers build gzip
 * members by hand, so each optional header field, the trailer and any truncation can be set byte
 * by byte. gunzip returns input without the gzip magic unchanged and reads only the first member.
 * It does not check the trailer, and it fails on broken headers, cut streams or empty output. Both
 * functions fail once the output reaches the cap.
 */
#include "app/Data/Subs/Inflate.h"

#include "tests/app/Data/Subs/QtPrinters.h"
#include "tests/support/TestTools.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QList>

using namespace vezl;

namespace {

QByteArray rawDeflated(const QByteArray& text)
{
    // Raw DEFLATE at the highest level, with no zlib or gzip wrapping, so gzipMember can add its
    // own header and trailer.
    return QByteArray::fromStdString(vezl::test::deflated(text.toStdString(), vezl::test::DeflateWrapping::raw, 9));
}

QByteArray trailer(const QByteArray& text)
{
    // The 8-byte trailer is the CRC-32 of the text and then its length, each little-endian, since
    // t[i] takes the low byte first.
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(text.constData()), uInt(text.size())));
    QByteArray t(8, '\0');
    for (int i = 0; i < 4; ++i) {
        t[i] = char(crc >> (8 * i));
        t[4 + i] = char(quint32(text.size()) >> (8 * i));
    }
    return t;
}

// One gzip member with the given flag byte and optional fields laid out as RFC 1952 says.
QByteArray gzipMember(const QByteArray& text, quint8 flags = 0, const QByteArray& fields = {})
{
    QByteArray header("\x1f\x8b\x08", 3);
    header += char(flags);
    header += QByteArray("\x00\x00\x00\x00\x00\x03", 6);
    // Optional fields sit between the 10-byte fixed header and the compressed data, laid out
    // exactly as the caller passes them.
    return header + fields + rawDeflated(text) + trailer(text);
}

const QByteArray subtitle = "1\n00:00:01,000 --> 00:00:02,000\nمرحبا\n";

} // namespace

TEST(Inflate, GunzipReadsTheHeaderFieldsItIsGiven)
{
    // Fields in flag order: a two-byte little-endian length of 4 followed by its four bytes, a
    // zero-ended name, a zero-ended comment, and a two-byte header CRC whose value is not checked.
    const QByteArray allFields =
        QByteArray("\x04\x00", 2) + "abcd" + "name.srt" + '\0' + "a comment" + '\0' + "\x12\x34";
    struct Case {
        const char* label;
        QByteArray data;
    };
    QByteArray badTrailer = gzipMember(subtitle);
    // Flips one byte in the length (the last byte) and one in the CRC-32 (six from the end);
    // gunzip is still expected to return the text.
    badTrailer[badTrailer.size() - 1] ^= 0x55;
    badTrailer[badTrailer.size() - 6] ^= 0x55;
    const QList<Case> cases = {
        {"no optional fields", gzipMember(subtitle)},
        {"FEXTRA, FNAME, FCOMMENT and FHCRC", gzipMember(subtitle, 0x1e, allFields)},
        {"FTEXT and reserved bits ignored", gzipMember(subtitle, 0xe1)},
        {"wrong CRC-32 and ISIZE", badTrailer},
        {"two members: the first only", gzipMember(subtitle) + gzipMember("second member")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Inflate::gunzip(c.data, 10 * 1024 * 1024), subtitle);
    }
}

TEST(Inflate, GunzipPassesPlainTextAndRefusesBrokenHeaders)
{
    const QByteArray plainSrt = "1\n00:00:01,000 --> 00:00:02,000\nHi\n";
    EXPECT_EQ(Inflate::gunzip(plainSrt, 100), plainSrt);
    // A lone first magic byte is too short to be gzip, so it passes through as plain data too.
    EXPECT_EQ(Inflate::gunzip(QByteArray("\x1f", 1), 100), QByteArray("\x1f", 1));

    QByteArray methodNotDeflate = gzipMember(subtitle);
    methodNotDeflate[2] = 7;
    QByteArray nameWithoutEnd = QByteArray("\x1f\x8b\x08\x08\x00\x00\x00\x00\x00\x03", 10) + "name.srt";
    QByteArray extraLengthOnly = QByteArray("\x1f\x8b\x08\x04\x00\x00\x00\x00\x00\x03\x05", 11);
    QByteArray extraPastEnd = QByteArray("\x1f\x8b\x08\x04\x00\x00\x00\x00\x00\x03\xff\x00", 12) + "abc";
    QByteArray cutMember = gzipMember(subtitle);
    // Drops the 8-byte trailer and three more bytes of the DEFLATE stream, so the final block
    // never completes.
    cutMember.chop(8 + 3);

    struct Case {
        const char* label;
        QByteArray data;
    };
    const QList<Case> cases = {
        {"empty", {}},
        {"method 7", methodNotDeflate},
        {"magic and method only", QByteArray("\x1f\x8b\x08", 3)},
        {"nine header bytes", gzipMember(subtitle).left(9)},
        {"the fixed header and nothing after it", gzipMember(subtitle).left(10)},
        {"FNAME without its zero byte", nameWithoutEnd},
        {"FEXTRA without room for its length", extraLengthOnly},
        {"FEXTRA longer than the data", extraPastEnd},
        {"DEFLATE stream cut before its final block", cutMember},
        {"a stream that decodes to nothing", gzipMember({})},
    };
    for (const auto& c : cases) EXPECT_FALSE(Inflate::gunzip(c.data, 1 << 20).has_value()) << c.label;
}

TEST(Inflate, RawDeflateHoldsAtMostOneByteLessThanTheCap)
{
    const QByteArray text(1000, 'k');
    const QByteArray packed = rawDeflated(text);
    EXPECT_FALSE(Inflate::rawDeflate(packed, 1000).has_value()) << "exactly the cap counts as cut off";
    // The output must stay strictly below the cap: 1000 bytes of text need a cap of at least 1001.
    EXPECT_EQ(Inflate::rawDeflate(packed, 1001), text);
    EXPECT_FALSE(Inflate::rawDeflate({}, 1001).has_value());
    EXPECT_FALSE(Inflate::rawDeflate(packed, 0).has_value());
    // Empty input, a zero cap and bytes that are not valid DEFLATE all fail rather than return an
    // empty array.
    EXPECT_FALSE(Inflate::rawDeflate(QByteArray("\xff\xff\xff", 3), 1001).has_value());

    // The same cap through gzip: a 10 MiB limit holds 10 MiB - 1 bytes.
    const qint64 cap = 10 * 1024 * 1024;
    EXPECT_FALSE(Inflate::gunzip(gzipMember(QByteArray(cap, 'a')), cap).has_value());
    EXPECT_EQ(Inflate::gunzip(gzipMember(QByteArray(cap - 1, 'a')), cap)->size(), cap - 1);
}
