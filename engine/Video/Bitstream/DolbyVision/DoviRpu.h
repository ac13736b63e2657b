#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brisen::dovi {

// A fixed-point mapping or NLQ coefficient: integer part plus fraction / 2^denominator. For
// float-coded RPUs (coefficient_data_type 1) there is no integer part and `fraction` holds the
// IEEE-754 bits.
struct DoviCoef {
    int64_t integer = 0;
    uint32_t fraction = 0;
    bool operator==(const DoviCoef&) const = default;
};

struct DoviPiece {
    uint32_t mappingIdc = 0; // 0 polynomial, 1 MMR
    uint32_t polyOrderMinus1 = 0;
    bool linearInterpFlag = false;
    std::vector<DoviCoef> polyCoef; // polyOrderMinus1 + 2 coefficients
    uint32_t mmrOrderMinus1 = 0;
    DoviCoef mmrConstant;
    std::vector<std::array<DoviCoef, 7>> mmrCoef; // one row per order
    bool operator==(const DoviPiece&) const = default;
};

struct DoviCurve {
    std::vector<uint32_t> pivots; // coded deltas; numPivotsMinus2 + 2 of them
    std::vector<DoviPiece> pieces;
    bool operator==(const DoviCurve&) const = default;

    // Pivots 0 and 1023 (for a 10-bit base layer), one linear piece with coefficients 0 and 1.
    static DoviCurve identity(int blBitDepth);
};

struct DoviNlq {
    uint32_t nlqOffset = 0;
    DoviCoef vdrInMax, linearDeadzoneSlope, linearDeadzoneThreshold;
    bool operator==(const DoviNlq&) const = default;
};

struct DoviHeader {
    uint32_t rpuType = 2, rpuFormat = 18, vdrRpuProfile = 1, vdrRpuLevel = 0;
    bool vdrSeqInfoPresent = true, chromaResamplingExplicitFilter = false;
    uint32_t coefficientDataType = 0, coefficientLog2Denom = 23, vdrRpuNormalizedIdc = 1;
    bool blVideoFullRange = false;
    uint32_t blBitDepthMinus8 = 2;
    uint64_t elBitDepthMinus8 = 2; // low 8 bits the depth, bits 8-15 ext_mapping_idc
    uint32_t vdrBitDepthMinus8 = 4;
    bool spatialResamplingFilter = false;
    uint32_t reservedZero3bits = 0; // 1: compressed DM data
    bool elSpatialResamplingFilter = false, disableResidual = true;
    bool vdrDmMetadataPresent = true, usePrevVdrRpu = false;
    uint32_t prevVdrRpuId = 0;
    bool operator==(const DoviHeader&) const = default;

    int blBitDepth() const { return int(blBitDepthMinus8) + 8; }
    int elBitDepth() const { return int(elBitDepthMinus8 & 0xFF) + 8; }
    bool nlqCoded() const { return !disableResidual; }
    bool dmCompressed() const { return reservedZero3bits == 1; }
};

struct DoviMapping {
    uint32_t vdrRpuId = 0, mappingColorSpace = 0, mappingChromaFormatIdc = 0;
    std::array<DoviCurve, 3> curves;
    uint32_t nlqMethodIdc = 0;
    std::array<uint32_t, 2> nlqPredPivots{0, 1023};
    uint32_t numXPartitionsMinus1 = 0, numYPartitionsMinus1 = 0;
    std::array<DoviNlq, 3> nlq; // meaningful when the header codes NLQ
    bool operator==(const DoviMapping&) const = default;
};

// One extension block, kept as coded: its payload bits (padding included) are copied verbatim.
struct DoviExtBlock {
    uint64_t length = 0; // payload bytes
    uint32_t level = 0;
    std::vector<uint8_t> payload;
    bool operator==(const DoviExtBlock&) const = default;
};

struct DoviDm {
    uint32_t affectedDmMetadataId = 0, currentDmMetadataId = 0, sceneRefreshFlag = 0;
    // The fixed part (absent when the DM data is compressed).
    std::array<int32_t, 9> yccToRgbCoef{};
    std::array<uint32_t, 3> yccToRgbOffset{};
    std::array<int32_t, 9> rgbToLmsCoef{};
    uint32_t signalEotf = 65535, signalEotfParam0 = 0, signalEotfParam1 = 0, signalEotfParam2 = 0;
    uint32_t signalBitDepth = 12, signalColorSpace = 0, signalChromaFormat = 0, signalFullRangeFlag = 1;
    uint32_t sourceMinPq = 0, sourceMaxPq = 0, sourceDiagonal = 42;
    std::vector<DoviExtBlock> cmv29Blocks;
    std::optional<std::vector<DoviExtBlock>> cmv40Blocks; // never written empty
    bool operator==(const DoviDm&) const = default;

    // The profile 8.1 colour matrices, offsets and signal colour space.
    void setProfile81Matrices();
};

// A Dolby Vision RPU carried in an HEVC UNSPEC62 NAL unit: parsed whole, convertible to
// profile 8.1 (as libdovi's mode 2 does), written back as a complete NAL unit. Pure value type;
// any thread.
struct DoviRpu {
    DoviHeader header;
    std::optional<DoviMapping> mapping; // absent when use_prev_vdr_rpu_flag is set
    std::optional<DoviDm> dm;           // absent when no DM metadata is present
    std::vector<uint8_t> remaining;     // whole bytes between the alignment and the CRC
    size_t trailingZeroBytes = 0;       // zero bytes after 0x80, written back as they were
    bool operator==(const DoviRpu&) const = default;

    // Parses a whole NAL unit (2-byte header of type 62 included). Checks the prefix, the stop
    // byte, the CRC and the field limits; on failure returns nothing and, with `error`, says why.
    static std::optional<DoviRpu> parseUnspec62Nalu(std::span<const uint8_t> nal, std::string* error = nullptr);

    // The complete NAL unit: 7C 01, then the escaped payload with a fresh CRC.
    std::vector<uint8_t> writeUnspec62Nalu() const;
    // The unescaped payload, from 0x19 to 0x80 (and the kept trailing zeros).
    std::vector<uint8_t> writePayload() const;

    // 5, 7 or 8 (4 for a profile 4 RPU); 0 when unknown.
    int profile() const;
    // A profile 7 enhancement layer whose NLQ is the no-op one (MEL); false for FEL or no NLQ.
    bool isMEL() const;

    // Rewrites a profile 5, 7 or 8 RPU as profile 8.1: both EL flags off, NLQ gone, partitions 0,
    // identity mapping for FEL and profile 5 sources, the 8.1 DM matrices. Profile 8 input stays
    // bit-identical. False (and the RPU unchanged) for any other profile.
    bool convertToProfile81(std::string* error = nullptr);
};

} // namespace brisen::dovi
