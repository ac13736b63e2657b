/*
 * Decodes Windows code page 1256 bytes into a QString, one UTF-16 code unit per byte. Bytes below
 * 0x80 become the same code unit. The rest are looked up in a 128-entry table that is built once
 * from iconv and kept in a function-local static. If iconv cannot open the conversion, or a byte
 * does not convert to exactly one unit, the table stays absent and every decode returns nothing.
 */
#include "platform/Text/WindowsArabicCodec.h"

#include <iconv.h>

#include <array>
#include <memory>

namespace plat {

namespace {

// This deleter lets the conversion descriptor close on every return path of buildTable, including
// the early returns inside the loop.
struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using Iconv = std::unique_ptr<void, IconvCloser>;

using UpperHalf = std::array<char16_t, 128>;

// Each byte 0x80..0xFF converted on its own to UTF-16LE; a byte iconv refuses leaves the table
// unusable rather than guessed.
std::optional<UpperHalf> buildTable()
{
    iconv_t raw = iconv_open("UTF-16LE", "CP1256");
    if (raw == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    Iconv cd(raw);
    UpperHalf table{};
    for (int i = 0; i < 128; ++i) {
        char in = static_cast<char>(0x80 + i);
        char out[8] = {};
        char* inPtr = &in;
        char* outPtr = out;
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        // Exactly two output bytes means one UTF-16LE unit. A byte that yields nothing or a
        // surrogate pair rejects the whole table.
        if (iconv(raw, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || sizeof out - outLeft != 2)
            return std::nullopt;
        // Low byte first, so out bytes {0x34, 0x12} give 0x1234.
        table[i] = static_cast<char16_t>(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8);
    }
    return table;
}

const std::optional<UpperHalf>& table()
{
    // Built once and thread-safely on first use. A failed build is kept too, so iconv is not asked
    // again.
    static const std::optional<UpperHalf> instance = buildTable();
    return instance;
}

} // namespace

std::optional<QString> WindowsArabicCodec::decode(QByteArrayView bytes)
{
    const auto& upper = table();
    if (!upper) return std::nullopt;
    // Length equals the byte count because every byte becomes one unit. Leaving it uninitialized
    // is fine because the loop writes every slot. Empty input gives an empty string.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Byte 0x80 reads entry 0 and 0xFF reads entry 127.
        out[i] = b < 0x80 ? char16_t(b) : (*upper)[b - 0x80];
    }
    return text;
}

} // namespace plat
