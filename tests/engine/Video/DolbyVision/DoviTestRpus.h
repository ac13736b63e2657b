/*
 * Builds DoviRpu values by setting DoviRpu, DoviMapping and DoviDm fields directly instead of
 * parsing a bitstream. The builders chain: felRpu starts from a copy of minimalRpu and overwrites
 * the header flags, curves, NLQ entries and display management blocks, and melRpu starts from
 * felRpu and replaces only the NLQ entries. A change to an earlier builder therefore carries into
 * every later one.
 */
#pragma once

// RPUs built field by field for the Dolby Vision tests: the reference document's minimal
// profile 8.1 RPU and its UHD Blu-ray profile 7 FEL example, and a MEL variant of it.
#include "engine/Video/Bitstream/DolbyVision/DoviBitWriter.h"
#include "engine/Video/Bitstream/DolbyVision/DoviRpu.h"

#include <initializer_list>
#include <utility>

namespace vezl::test::dovi {

using namespace brisen::dovi;

inline DoviRpu minimalRpu()
{
    // Only mapping and dm are filled in below, so the header keeps DoviRpu's defaults.
    DoviRpu rpu;
    DoviMapping m;
    // All three component curves get the same identity(10) curve; felRpu later overwrites each of
    // them.
    m.curves.fill(DoviCurve::identity(10));
    rpu.mapping = m;
    DoviDm dm;
    dm.sceneRefreshFlag = 1;
    dm.setProfile81Matrices();
    dm.sourceMinPq = 7;
    dm.sourceMaxPq = 3079;
    rpu.dm = dm;
    return rpu;
}

// An extension block whose fields (value, width) are packed and padded to `length` bytes.
inline DoviExtBlock block(uint32_t level, uint64_t length, std::initializer_list<std::pair<int64_t, int>> fields)
{
    DoviBitWriter w;
    // Every field is written with the signed writer at its width, in order, and zero bits are then
    // added one at a time up to length bytes. For example, block(1, 5, ...) packs three 12-bit
    // fields into 36 bits, and four zero bits bring that to 40 bits, or 5 bytes. Fields already
    // longer than length*8 bits are not trimmed.
    for (auto [value, width] : fields) w.s(value, width);
    while (w.bitCount() < length * 8) w.u(0, 1);
    // The aggregate order is length, then level, then the packed bytes, which differs from the
    // parameter order.
    return {length, level, w.bytes()};
}

inline DoviPiece mmrPiece(DoviCoef constant, std::array<std::array<DoviCoef, 7>, 3> rows)
{
    DoviPiece p;
    // mmrOrderMinus1 of 2 means order three, matching the three rows of seven coefficients passed
    // in.
    p.mappingIdc = 1;
    p.mmrOrderMinus1 = 2;
    p.mmrConstant = constant;
    p.mmrCoef.assign(rows.begin(), rows.end());
    return p;
}

// The UHD Blu-ray profile 7 FEL RPU of the reference document, field by field.
inline DoviRpu felRpu()
{
    // This starts as a copy of minimalRpu, so its profile 8.1 matrices and PQ range stay in place.
    DoviRpu rpu = minimalRpu();
    rpu.header.elSpatialResamplingFilter = true;
    rpu.header.disableResidual = false;
    // mapping and dm were engaged by minimalRpu, so dereferencing them here is valid.
    auto& m = *rpu.mapping;
    // Nine pivots bound eight pieces, and each piece is the single piece of an identity(10) curve.
    m.curves[0].pivots = {0, 128, 128, 128, 128, 128, 128, 128, 127};
    m.curves[0].pieces.assign(8, DoviCurve::identity(10).pieces[0]);
    // Curves 1 and 2 each have one MMR piece spanning pivots 0 to 1023, with coefficient pairs
    // taken as given.
    m.curves[1] = {
        {0, 1023},
        {mmrPiece(
            {0, 448998},
            {{{{{-1, 7126552}, {0, 8122466}, {-1, 6685342}, {0, 1622123}, {0, 808554}, {-1, 7559139}, {-1, 8375149}}},
              {{{0, 801251}, {0, 694657}, {0, 3697830}, {-1, 6569217}, {-1, 7615691}, {-1, 7734183}, {0, 78034}}},
              {{{-1, 8207287},
                {-1, 8063797},
                {-1, 6175252},
                {-1, 7672578},
                {0, 761880},
                {0, 365184},
                {0, 2545494}}}}})}};
    m.curves[2] = {
        {0, 1023},
        {mmrPiece(
            {0, 30364},
            {{{{{-1, 7018637}, {0, 645159}, {1, 666646}, {-1, 8282182}, {0, 2546351}, {-1, 6141728}, {0, 672220}}},
              {{{0, 1356576}, {0, 1789054}, {-1, 5077091}, {-1, 7016573}, {-1, 3834039}, {-1, 7840545}, {0, 722319}}},
              {{{0, 57239}, {-1, 6258260}, {0, 3956345}, {0, 1480062}, {-1, 6692033}, {0, 3919674}, {0, 3414157}}}}})}};
    m.nlq.fill(DoviNlq{512, {0, 1048576}, {0, 2048}, {0, 0}});
    auto& dm = *rpu.dm;
    // This overrides minimalRpu's scene refresh flag of 1.
    dm.sceneRefreshFlag = 0;
    // Each length is the byte count its fields round up to. Level 2 has six 12-bit fields and one
    // 13-bit field, 85 bits, so it takes 11 bytes. Level 5 has 52 bits and takes 7 bytes. Level 6
    // is exactly 64 bits, or 8 bytes.
    dm.cmv29Blocks = {block(1, 5, {{0, 12}, {2873, 12}, {1060, 12}}),
                      block(2, 11, {{2081, 12}, {2271, 12}, {2085, 12}, {2048, 12}, {2048, 12}, {1556, 12}, {0, 13}}),
                      block(4, 3, {{1354, 12}, {577, 12}}), block(5, 7, {{0, 13}, {0, 13}, {276, 13}, {277, 13}}),
                      block(6, 8, {{1000, 16}, {1, 16}, {1712, 16}, {175, 16}})};
    return rpu;
}

inline DoviRpu melRpu()
{
    DoviRpu rpu = felRpu();
    // Every other FEL field is kept; only the NLQ entry in each slot changes.
    rpu.mapping->nlq.fill(DoviNlq{0, {1, 0}, {0, 0}, {0, 0}});
    return rpu;
}

} // namespace vezl::test::dovi
