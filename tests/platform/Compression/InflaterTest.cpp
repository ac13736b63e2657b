/*
 * Tests plat::Inflater, which decompresses raw DEFLATE or gzip bytes under an output limit and
 * returns a status, the bytes and how much input it consumed. Each input is made by compressing
 * known text with the test tools' deflate helper, so the expected output is always that text. The
 * cases cover limits at, above and below the text size, every truncation of a stream, stopping at
 * a stream's end with data after it, and rejection of empty, corrupt or badly checked input.
 */
#include "platform/Compression/Inflater.h"

#include "tests/support/TestTools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using plat::Inflater;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Maps the inflater's format onto the helper's wrapping: rawDeflate becomes raw and any other
// format becomes gzip. The packed string is then copied into bytes, the form inflate reads.
Bytes compress(const std::string& text, Inflater::Format format)
{
    const std::string packed = vezl::test::deflated(
        text,
        format == Inflater::Format::rawDeflate ? vezl::test::DeflateWrapping::raw : vezl::test::DeflateWrapping::gzip);
    return Bytes(packed.begin(), packed.end());
}

// A linear congruential generator with a fixed seed of 12345 gives the same text on every run.
// Bits 16 and up of each state pick one of 26 lowercase letters, so the text has no long repeats
// and shrinks far less than runs of one byte.
std::string pseudoRandomText(std::size_t size)
{
    std::string text(size, '\0');
    std::uint32_t state = 12345;
    for (auto& c : text) {
        state = state * 1103515245 + 12345;
        c = static_cast<char>('a' + (state >> 16) % 26);
    }
    return text;
}

} // namespace

TEST(Inflater, DecodesBothFormatsUpToTheLimit)
{
    struct Case {
        const char* label;
        std::string text;
        Inflater::Format format;
    };
    const std::vector<Case> cases = {
        {"short raw", "hello, subtitles", Inflater::Format::rawDeflate},
        {"short gzip", "hello, subtitles", Inflater::Format::gzip},
        {"1 MiB of zeros raw (grows the buffer many times)", std::string(1 << 20, '\0'), Inflater::Format::rawDeflate},
        {"incompressible gzip", pseudoRandomText(300000), Inflater::Format::gzip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes packed = compress(c.text, c.format);

        // A limit equal to the text size must be enough, so the limit is inclusive, and a complete
        // stream must be read to its last byte.
        auto exact = Inflater::inflate(packed, c.format, c.text.size());
        ASSERT_EQ(exact.status, Inflater::Status::ok) << Inflater::toString(exact.status);
        EXPECT_EQ(exact.bytes, c.text);
        EXPECT_EQ(exact.inputUsed, packed.size());

        auto roomy = Inflater::inflate(packed, c.format, c.text.size() * 4);
        EXPECT_EQ(roomy.bytes, c.text);

        // One byte under the needed size fails as a whole, with no bytes, rather than returning
        // the first size - 1 bytes.
        auto tooSmall = Inflater::inflate(packed, c.format, c.text.size() - 1);
        EXPECT_EQ(tooSmall.status, Inflater::Status::outputLimitExceeded);
        EXPECT_TRUE(tooSmall.bytes.empty());
    }
}

// Every prefix from 1 byte up to size - 1 must fail and return no bytes; the 1 MiB limit is far
// above the 5000-byte text, so the limit is never the cause.
TEST(Inflater, EveryCutOfAStreamIsTruncatedNotAPartialResult)
{
    const std::string text = pseudoRandomText(5000);
    for (auto format : {Inflater::Format::rawDeflate, Inflater::Format::gzip}) {
        const Bytes packed = compress(text, format);
        // A gzip member also needs its 8-byte trailer; a raw stream ends with its final block.
        for (std::size_t cut = 1; cut < packed.size(); ++cut) {
            const auto result = Inflater::inflate(std::span(packed.data(), cut), format, 1 << 20);
            ASSERT_NE(result.status, Inflater::Status::ok) << "cut at " << cut;
            EXPECT_TRUE(result.bytes.empty());
        }
    }
}

// Ten bytes appended after a complete raw stream are left unread: decoding succeeds and inputUsed
// is the stream's own length, which tells a caller where the following data starts.
TEST(Inflater, StopsAtTheEndOfTheStreamAndReportsInputUsed)
{
    const std::string text = "first member";
    Bytes packed = compress(text, Inflater::Format::rawDeflate);
    const std::size_t streamSize = packed.size();
    const Bytes trailer = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01, 0x02, 0x03, 0x1f, 0x8b};
    packed.insert(packed.end(), trailer.begin(), trailer.end());

    const auto result = Inflater::inflate(packed, Inflater::Format::rawDeflate, 1000);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.bytes, text);
    EXPECT_EQ(result.inputUsed, streamSize);
}

TEST(Inflater, RejectsEmptyCorruptAndBadlyCheckedInput)
{
    // An empty span has its own status, distinct from corrupt.
    EXPECT_EQ(Inflater::inflate({}, Inflater::Format::rawDeflate, 100).status, Inflater::Status::emptyInput);

    // Block type 3 is reserved in DEFLATE.
    const Bytes reservedBlock = {0x07, 0x00, 0x00};
    EXPECT_EQ(Inflater::inflate(reservedBlock, Inflater::Format::rawDeflate, 100).status, Inflater::Status::corrupt);

    // A raw stream has no gzip header, so reading it as gzip is corrupt rather than truncated.
    const Bytes notGzip = compress("plain", Inflater::Format::rawDeflate);
    EXPECT_EQ(Inflater::inflate(notGzip, Inflater::Format::gzip, 100).status, Inflater::Status::corrupt);

    Bytes badCrc = compress("checked by its trailer", Inflater::Format::gzip);
    // A gzip member ends with the CRC-32 and then the input size, 4 bytes each, so size - 8 is the
    // first CRC byte; the data still decodes but its check no longer matches.
    badCrc[badCrc.size() - 8] ^= 0xff;
    EXPECT_EQ(Inflater::inflate(badCrc, Inflater::Format::gzip, 100).status, Inflater::Status::corrupt);
}

TEST(Inflater, AnEmptyStreamDecodesToNothing)
{
    const Bytes packed = compress("", Inflater::Format::rawDeflate);
    // A limit of zero still admits a stream whose output is empty.
    const auto result = Inflater::inflate(packed, Inflater::Format::rawDeflate, 0);
    EXPECT_EQ(result.status, Inflater::Status::ok);
    EXPECT_TRUE(result.bytes.empty());
}
