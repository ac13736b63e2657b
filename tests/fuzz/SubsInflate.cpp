// Gzip and raw DEFLATE decoding of arbitrary bytes: never beyond the cap, never a partial stream.
#include "app/Data/Subs/Inflate.h"
#include "platform/Compression/Inflater.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The cap is 1 << 20 = 1,048,576 bytes, shared by all three decoders below.
    constexpr qint64 cap = 1 << 20;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const auto raw = vezl::Inflate::rawDeflate(bytes, cap);
    // A raw DEFLATE result must hold at least one byte and stay strictly below the cap, so output
    // that reaches the cap counts as no result.
    if (raw && (raw->isEmpty() || raw->size() >= cap)) std::abort();
    const auto gunzipped = vezl::Inflate::gunzip(bytes, cap);
    // Gunzip output may reach the cap only when it is the input bytes themselves, unchanged.
    if (gunzipped && gunzipped->size() >= cap && *gunzipped != bytes) std::abort();

    const auto checked = plat::Inflater::inflate({data, size}, plat::Inflater::Format::gzip, cap);
    // A successful inflate may fill the cap exactly but never exceed it, and it never reports more
    // input used than it was given.
    if (checked.ok() && (checked.bytes.size() > size_t(cap) || checked.inputUsed > size)) std::abort();
    // A failed inflate hands back no bytes at all.
    if (!checked.ok() && !checked.bytes.empty()) std::abort();
    return 0;
}
