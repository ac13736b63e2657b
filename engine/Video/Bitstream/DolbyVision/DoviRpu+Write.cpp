// Writing an RPU: the syntax in order, then the CRC, the stop byte and the NAL framing.
#include "engine/Video/Bitstream/DolbyVision/DoviBitWriter.h"
#include "engine/Video/Bitstream/DolbyVision/DoviCrc32.h"
#include "engine/Video/Bitstream/DolbyVision/DoviNalFraming.h"
#include "engine/Video/Bitstream/DolbyVision/DoviRpu.h"

namespace brisen::dovi {

namespace {

// Serializes one DoviRpu into a DoviBitWriter while holding only references, so both must outlive
// it; the calls below run in the same order the reader parses the fields.
class RpuWriter {
public:
    RpuWriter(DoviBitWriter& w, const DoviRpu& rpu)
        : w_(w)
        , rpu_(rpu)
    {
    }

    void write()
    {
        writeHeader();
        // The header flags decide which sections follow, so the mapping goes out only when the
        // header does not reuse a previous RPU, and the DM only when the header marks it present;
        // an absent optional skips its section.
        if (!rpu_.header.usePrevVdrRpu && rpu_.mapping) writeMapping(*rpu_.mapping);
        if (rpu_.header.vdrDmMetadataPresent && rpu_.dm) writeDm(*rpu_.dm);
        // Zero bits up to the next byte boundary, so the kept remaining bytes land whole, as they
        // were read.
        w_.alignZero();
        for (uint8_t b : rpu_.remaining) w_.u(b, 8);
    }

private:
    void writeHeader()
    {
        const auto& h = rpu_.header;
        w_.u(h.rpuType, 6);
        w_.u(h.rpuFormat, 11);
        w_.u(h.vdrRpuProfile, 4);
        w_.u(h.vdrRpuLevel, 4);
        w_.flag(h.vdrSeqInfoPresent);
        w_.flag(h.chromaResamplingExplicitFilter);
        w_.u(h.coefficientDataType, 2);
        // The log2 denominator is coded only for fixed-point data, and it also sets the fraction
        // width that coef uses.
        if (h.coefficientDataType == 0) w_.ue(h.coefficientLog2Denom);
        w_.u(h.vdrRpuNormalizedIdc, 2);
        w_.flag(h.blVideoFullRange);
        w_.ue(h.blBitDepthMinus8);
        // Written whole, so the ext_mapping_idc bits above the low byte go out with the depth.
        w_.ue(h.elBitDepthMinus8);
        w_.ue(h.vdrBitDepthMinus8);
        w_.flag(h.spatialResamplingFilter);
        w_.u(h.reservedZero3bits, 3);
        w_.flag(h.elSpatialResamplingFilter);
        w_.flag(h.disableResidual);
        w_.flag(h.vdrDmMetadataPresent);
        w_.flag(h.usePrevVdrRpu);
        if (h.usePrevVdrRpu) w_.ue(h.prevVdrRpuId);
    }

    // Fixed-point data gives the integer part as Exp-Golomb, then the fraction in
    // coefficientLog2Denom bits: with denominator 23, 1.5 is integer 1 and fraction 4194304 in 23
    // bits. Float data writes only the 32 fraction bits.
    void coef(const DoviCoef& c, bool isSigned)
    {
        if (rpu_.header.coefficientDataType == 0) {
            if (isSigned)
                w_.se(c.integer);
            else
                w_.ue(uint64_t(c.integer));
            w_.u(c.fraction, int(rpu_.header.coefficientLog2Denom));
        } else {
            w_.u(c.fraction, 32);
        }
    }

    void writePiece(const DoviPiece& p)
    {
        w_.ue(p.mappingIdc);
        if (p.mappingIdc == 0) {
            w_.ue(p.polyOrderMinus1);
            // The interpolation flag exists only for first-order pieces. The number of
            // coefficients comes from the vector, so it must hold polyOrderMinus1 + 2 of them.
            if (p.polyOrderMinus1 == 0) w_.flag(p.linearInterpFlag);
            for (const auto& c : p.polyCoef) coef(c, true);
        } else {
            w_.u(p.mmrOrderMinus1, 2);
            coef(p.mmrConstant, true);
            // Each MMR row writes all seven coefficients, and the number of rows comes from the
            // vector's size.
            for (const auto& row : p.mmrCoef)
                for (const auto& c : row) coef(c, true);
        }
    }

    void writeMapping(const DoviMapping& m)
    {
        const auto& h = rpu_.header;
        w_.ue(m.vdrRpuId);
        w_.ue(m.mappingColorSpace);
        w_.ue(m.mappingChromaFormatIdc);
        for (const auto& curve : m.curves) {
            // The count is coded minus 2, so a two-pivot identity curve writes 0. Each pivot then
            // takes the base-layer bit depth, which is 10 bits for a 10-bit layer.
            w_.ue(curve.pivots.size() - 2);
            for (uint32_t pivot : curve.pivots) w_.u(pivot, h.blBitDepth());
        }
        // The NLQ method and prediction pivots exist only when residual coding is on.
        if (h.nlqCoded()) {
            w_.u(m.nlqMethodIdc, 3);
            for (uint32_t pivot : m.nlqPredPivots) w_.u(pivot, h.blBitDepth());
        }
        w_.ue(m.numXPartitionsMinus1);
        w_.ue(m.numYPartitionsMinus1);
        // All pivots of all three curves come before any piece.
        for (const auto& curve : m.curves)
            for (const auto& piece : curve.pieces) writePiece(piece);
        if (h.nlqCoded()) {
            for (const auto& n : m.nlq) {
                // The offset width is the EL depth, taken from the low byte of elBitDepthMinus8
                // only.
                w_.u(n.nlqOffset, h.elBitDepth());
                coef(n.vdrInMax, false);
                coef(n.linearDeadzoneSlope, false);
                coef(n.linearDeadzoneThreshold, false);
            }
        }
    }

    // Fixed-width fields whose order and widths must match the reader's exactly; nothing here is
    // conditional.
    void writeFixedDm(const DoviDm& dm)
    {
        for (int32_t c : dm.yccToRgbCoef) w_.s(c, 16);
        for (uint32_t o : dm.yccToRgbOffset) w_.u(o, 32);
        for (int32_t c : dm.rgbToLmsCoef) w_.s(c, 16);
        w_.u(dm.signalEotf, 16);
        w_.u(dm.signalEotfParam0, 16);
        w_.u(dm.signalEotfParam1, 16);
        w_.u(dm.signalEotfParam2, 32);
        w_.u(dm.signalBitDepth, 5);
        w_.u(dm.signalColorSpace, 2);
        w_.u(dm.signalChromaFormat, 2);
        w_.u(dm.signalFullRangeFlag, 2);
        w_.u(dm.sourceMinPq, 12);
        w_.u(dm.sourceMaxPq, 12);
        w_.u(dm.sourceDiagonal, 10);
    }

    // Writes the block count, then zero alignment, then each block's length, level and verbatim
    // payload. The stored length is written as it is, not recomputed from the payload.
    void writeSection(const std::vector<DoviExtBlock>& blocks)
    {
        w_.ue(blocks.size());
        w_.alignZero();
        for (const auto& b : blocks) {
            w_.ue(b.length);
            w_.u(b.level, 8);
            for (uint8_t byte : b.payload) w_.u(byte, 8);
        }
    }

    void writeDm(const DoviDm& dm)
    {
        w_.ue(dm.affectedDmMetadataId);
        w_.ue(dm.currentDmMetadataId);
        w_.ue(dm.sceneRefreshFlag);
        // The fixed part is skipped when reservedZero3bits is 1.
        if (!rpu_.header.dmCompressed()) writeFixedDm(dm);
        writeSection(dm.cmv29Blocks);
        // An empty CM v4.0 section would not be read back as one.
        if (dm.cmv40Blocks && !dm.cmv40Blocks->empty()) writeSection(*dm.cmv40Blocks);
    }

    DoviBitWriter& w_;
    const DoviRpu& rpu_;
};

} // namespace

// The CRC covers only the syntax bytes, not the 0x19 prefix. The reservation is the prefix, four
// CRC bytes and the stop byte, plus the kept zeros.
std::vector<uint8_t> DoviRpu::writePayload() const
{
    DoviBitWriter writer;
    RpuWriter(writer, *this).write();
    const auto& data = writer.bytes();
    const uint32_t crc = doviCrc32(data);
    std::vector<uint8_t> payload;
    payload.reserve(data.size() + 6 + trailingZeroBytes);
    payload.push_back(0x19);
    payload.insert(payload.end(), data.begin(), data.end());
    // The CRC goes most significant byte first, then the 0x80 stop byte.
    payload.insert(payload.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc), 0x80});
    payload.insert(payload.end(), trailingZeroBytes, 0);
    return payload;
}

std::vector<uint8_t> DoviRpu::writeUnspec62Nalu() const
{
    // Escaping runs over the payload only. The two header bytes 7C 01 are prepended unescaped;
    // read as an HEVC NAL header, they give type 62 ((0x7C >> 1) & 0x3F) with a temporal id plus
    // one of 1.
    const std::vector<uint8_t> escaped = DoviNalFraming::escape(writePayload());
    std::vector<uint8_t> nal{0x7C, 0x01};
    nal.insert(nal.end(), escaped.begin(), escaped.end());
    return nal;
}

} // namespace brisen::dovi
