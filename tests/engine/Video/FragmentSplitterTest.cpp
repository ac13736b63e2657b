/*
 * Feeds a byte stream of MP4 boxes into FragmentSplitter in arbitrary slices and records what its
 * two callbacks receive. The helpers build boxes with either a 32-bit size or the 64-bit
 * large-size form. run() forwards the stream slice by slice, then sends whatever is left in one
 * final call. The output must be the same however the bytes are split: one init delivery of ftyp
 * plus moov, with moof, mdat and styp bytes passed on in order, while free, mfra and unknown boxes
 * are dropped.
 */
#include "engine/Video/Muxing/FragmentSplitter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using brisen::FragmentSplitter;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes box(const std::string& type, size_t bodySize, uint8_t fill)
{
    // The size field counts the 8-byte header, so box("ftyp", 16, ...) yields 24 bytes with a size
    // of 24.
    const size_t size = bodySize + 8;
    Bytes b{uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    b.insert(b.end(), type.begin(), type.end());
    b.insert(b.end(), bodySize, fill);
    return b;
}

Bytes largeBox(const std::string& type, size_t bodySize, uint8_t fill)
{
    const uint64_t size = bodySize + 16;
    // A 32-bit size of 1 means the real size follows the type as 64 bits, which makes the header
    // 16 bytes.
    Bytes b{0, 0, 0, 1};
    b.insert(b.end(), type.begin(), type.end());
    for (int i = 7; i >= 0; --i) b.push_back(uint8_t(size >> (8 * i)));
    b.insert(b.end(), bodySize, fill);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Collected {
    std::vector<Bytes> inits;
    Bytes fragments;
    // This records the length of each fragment callback, so zero-length calls show up even though
    // they add no bytes.
    std::vector<size_t> fragmentCalls;
};

Collected run(const Bytes& stream, const std::vector<size_t>& slices)
{
    Collected c;
    FragmentSplitter splitter([&](Bytes init) { c.inits.push_back(std::move(init)); },
                              [&](const uint8_t* b, size_t n) {
                                  c.fragments.insert(c.fragments.end(), b, b + n);
                                  c.fragmentCalls.push_back(n);
                              });
    size_t o = 0;
    for (size_t s : slices) {
        // feed takes a signed length, so each slice size is cast to long.
        splitter.feed(stream.data() + o, long(s));
        o += s;
    }
    // The bytes the listed slices did not cover go in one final feed, so an empty slicing feeds
    // the whole stream at once.
    splitter.feed(stream.data() + o, long(stream.size() - o));
    return c;
}

} // namespace

TEST(FragmentSplitter, RoutesBoxesWhateverTheSlicing)
{
    const Bytes ftyp = box("ftyp", 16, 0x11), moov = box("moov", 300, 0x22), moof = box("moof", 40, 0x33),
                mdat = largeBox("mdat", 500, 0x44), styp = box("styp", 4, 0x55);
    // The 10-byte box whose type starts with 0xC0 is not a known box and must be dropped, like
    // free and mfra.
    const Bytes stream = cat({ftyp, box("free", 20, 0x66), moov, moof, mdat, box("mfra", 30, 0x77),
                              Bytes{0, 0, 0, 10, 0xC0, 'x', 'y', 'z', 1, 2}, styp});
    const Bytes init = cat({ftyp, moov});
    const Bytes fragments = cat({moof, mdat, styp});

    std::mt19937 random(7);
    // The slicings are the whole stream at once, one byte at a time, a fixed 3/9/4 split, then 50
    // splits from a seeded generator so failures repeat.
    std::vector<std::vector<size_t>> slicings = {{}, std::vector<size_t>(stream.size(), 1), {3, 9, 4}};
    for (int k = 0; k < 50; ++k) {
        std::vector<size_t> s;
        for (size_t used = 0; used < stream.size();) {
            // Sizes run from 0 to 39 and are capped at the bytes left, so zero-length feeds occur
            // too.
            const size_t n = std::min(stream.size() - used, size_t(random() % 40));
            s.push_back(n);
            used += n;
        }
        slicings.push_back(s);
    }
    for (const auto& slices : slicings) {
        const auto c = run(stream, slices);
        ASSERT_EQ(c.inits.size(), 1u);
        EXPECT_EQ(c.inits[0], init);
        EXPECT_EQ(c.fragments, fragments);
    }
}

TEST(FragmentSplitter, HandlesTinyAndEmptyBoxes)
{
    // Size fields 2 to 8 give empty bodies; the next byte starts a new box.
    const Bytes tiny = {0, 0, 0, 3, 'm', 'o', 'o', 'f'};
    const auto c = run(cat({tiny, box("mdat", 2, 9)}), {});
    EXPECT_EQ(c.fragments, cat({tiny, box("mdat", 2, 9)}));

    // An empty moov still completes the init segment; an empty fragment box reports 0 bytes.
    const auto e = run(cat({box("ftyp", 0, 0), box("moov", 0, 0), box("mdat", 0, 0)}), {});
    ASSERT_EQ(e.inits.size(), 1u);
    EXPECT_EQ(e.inits[0], cat({box("ftyp", 0, 0), box("moov", 0, 0)}));
    // The last fragment call comes from the empty mdat and reports length 0.
    EXPECT_EQ(e.fragmentCalls.back(), 0u);

    // A 16-byte header split 3 + 9 + 4.
    const Bytes large = largeBox("mdat", 5, 1);
    const auto l = run(large, {3, 9, 4});
    EXPECT_EQ(l.fragments, large);

    // Both callbacks fail the test if called, so neither a null pointer with length 0 nor a
    // negative length may deliver anything.
    FragmentSplitter idle([](Bytes) { FAIL(); }, [](const uint8_t*, size_t) { FAIL(); });
    idle.feed(nullptr, 0);
    idle.feed(large.data(), -5);
}
