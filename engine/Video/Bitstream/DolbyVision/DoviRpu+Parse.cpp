// Reading an RPU: NAL framing, then the syntax element by element.
#include "engine/Support/BigEndian.h"
#include "engine/Video/Bitstream/DolbyVision/DoviBitReader.h"
#include "engine/Video/Bitstream/DolbyVision/DoviCrc32.h"
#include "engine/Video/Bitstream/DolbyVision/DoviNalFraming.h"
#include "engine/Video/Bitstream/DolbyVision/DoviRpu.h"

#include <map>

namespace brisen::dovi {

namespace {

constexpr uint8_t kPrefix = 0x19;
constexpr uint8_t kStopByte = 0x80;
// The NAL unit type, taken from bits 1 to 6 of the first header byte.
constexpr int kUnspec62 = 62;
constexpr size_t kMinTrimmedPayload = 7; // prefix, one data byte, CRC, stop byte

void check(bool ok, const char* what)
{
    if (!ok) throw DoviError(what);
}

// Reads an Exp-Golomb value and rejects it above max before narrowing it to 32 bits; passing
// UINT32_MAX only guards that narrowing.
uint32_t ue32(DoviBitReader& r, uint64_t max, const char* what)
{
    const uint64_t v = r.ue();
    check(v <= max, what);
    return uint32_t(v);
}

// Walks the RPU syntax in stream order and fills the DoviRpu it is given. Every failed check
// throws DoviError, so parseOrThrow returns nothing and the partly filled rpu is dropped.
class RpuReader {
public:
    RpuReader(DoviBitReader& r, DoviRpu& rpu)
        : r_(r)
        , rpu_(rpu)
    {
    }

    void read()
    {
        // The mapping is skipped when a previous RPU is reused, and DM is read only when flagged.
        // After the padding, every whole byte left before the CRC is kept unchanged in remaining;
        // data holds whole bytes, so none are lost.
        readHeader();
        if (!rpu_.header.usePrevVdrRpu) readMapping();
        if (rpu_.header.vdrDmMetadataPresent) readDm();
        r_.alignZero("rpu_alignment_zero_bit");
        while (r_.bitsLeft() >= 8) rpu_.remaining.push_back(uint8_t(r_.u(8)));
    }

private:
    void readHeader()
    {
        auto& h = rpu_.header;
        h.rpuType = uint32_t(r_.u(6));
        check(h.rpuType == 2, "rpu_type is not 2");
        h.rpuFormat = uint32_t(r_.u(11));
        // Only the low 8 bits of rpu_format may be set.
        check((h.rpuFormat & 0x700) == 0, "unsupported rpu_format");
        h.vdrRpuProfile = uint32_t(r_.u(4));
        h.vdrRpuLevel = uint32_t(r_.u(4));
        h.vdrSeqInfoPresent = r_.flag();
        check(h.vdrSeqInfoPresent, "missing VDR sequence info");
        h.chromaResamplingExplicitFilter = r_.flag();
        h.coefficientDataType = uint32_t(r_.u(2));
        check(h.coefficientDataType <= 1, "invalid coefficient_data_type");
        // Only the fixed-point coefficient type carries a denominator, and the cap of 32 keeps
        // each fraction read within 32 bits.
        if (h.coefficientDataType == 0) h.coefficientLog2Denom = ue32(r_, 32, "coefficient_log2_denom out of range");
        h.vdrRpuNormalizedIdc = uint32_t(r_.u(2));
        h.blVideoFullRange = r_.flag();
        h.blBitDepthMinus8 = ue32(r_, 8, "BL bit depth out of range");
        h.elBitDepthMinus8 = r_.ue();
        // The value is kept at full width but must fit in 16 bits with its low byte at most 8:
        // 0x0102 passes and 0x0109 fails.
        check((h.elBitDepthMinus8 & 0xFF) <= 8 && h.elBitDepthMinus8 <= 0xFFFF, "EL bit depth out of range");
        h.vdrBitDepthMinus8 = ue32(r_, 8, "VDR bit depth out of range");
        h.spatialResamplingFilter = r_.flag();
        h.reservedZero3bits = uint32_t(r_.u(3));
        check(h.reservedZero3bits <= 1, "reserved_zero_3bits above 1");
        h.elSpatialResamplingFilter = r_.flag();
        h.disableResidual = r_.flag();
        h.vdrDmMetadataPresent = r_.flag();
        h.usePrevVdrRpu = r_.flag();
        if (h.usePrevVdrRpu) h.prevVdrRpuId = ue32(r_, 15, "prev_vdr_rpu_id above 15");
    }

    DoviCoef coef(bool isSigned)
    {
        DoviCoef c;
        // Type 0 is an Exp-Golomb integer part followed by a fraction of coefficientLog2Denom
        // bits. Type 1 is a 32-bit fraction alone, and the integer keeps its default.
        if (rpu_.header.coefficientDataType == 0) {
            c.integer = isSigned ? r_.se() : int64_t(r_.ue());
            c.fraction = uint32_t(r_.u(int(rpu_.header.coefficientLog2Denom)));
        } else {
            c.fraction = uint32_t(r_.u(32));
        }
        return c;
    }

    DoviPiece readPiece()
    {
        DoviPiece p;
        p.mappingIdc = ue32(r_, 1, "invalid mapping_idc");
        // mapping_idc 0 is a polynomial with 2 or 3 coefficients. Otherwise it is MMR: a constant,
        // then one row of 7 coefficients per order, giving 1 to 3 rows.
        if (p.mappingIdc == 0) {
            p.polyOrderMinus1 = ue32(r_, 1, "poly_order_minus1 above 1");
            if (p.polyOrderMinus1 == 0) {
                p.linearInterpFlag = r_.flag();
                check(!p.linearInterpFlag, "linear_interp_flag is not supported");
            }
            for (uint32_t k = 0; k < p.polyOrderMinus1 + 2; ++k) p.polyCoef.push_back(coef(true));
        } else {
            p.mmrOrderMinus1 = uint32_t(r_.u(2));
            check(p.mmrOrderMinus1 <= 2, "mmr_order_minus1 is 3");
            p.mmrConstant = coef(true);
            for (uint32_t j = 0; j <= p.mmrOrderMinus1; ++j) {
                std::array<DoviCoef, 7> row;
                for (auto& c : row) c = coef(true);
                p.mmrCoef.push_back(row);
            }
        }
        return p;
    }

    void readMapping()
    {
        const auto& h = rpu_.header;
        DoviMapping m;
        m.vdrRpuId = ue32(r_, 15, "vdr_rpu_id above 15");
        m.mappingColorSpace = ue32(r_, UINT32_MAX, "mapping_color_space");
        m.mappingChromaFormatIdc = ue32(r_, UINT32_MAX, "mapping_chroma_format_idc");
        for (auto& curve : m.curves) {
            // Each curve has 2 to 9 pivots, each blBitDepth bits wide.
            const uint32_t pivots = ue32(r_, 7, "num_pivots_minus2 above 7") + 2;
            for (uint32_t i = 0; i < pivots; ++i) curve.pivots.push_back(uint32_t(r_.u(h.blBitDepth())));
        }
        // The NLQ method and prediction pivots exist only for NLQ-coded streams, and only method 0
        // is accepted.
        if (h.nlqCoded()) {
            m.nlqMethodIdc = uint32_t(r_.u(3));
            check(m.nlqMethodIdc == 0, "unsupported nlq_method_idc");
            for (auto& pivot : m.nlqPredPivots) pivot = uint32_t(r_.u(h.blBitDepth()));
        }
        m.numXPartitionsMinus1 = ue32(r_, UINT32_MAX, "num_x_partitions_minus1");
        m.numYPartitionsMinus1 = ue32(r_, UINT32_MAX, "num_y_partitions_minus1");
        // Pieces come only after every curve's pivots and the partition counts, one fewer than the
        // curve's pivots: 3 pivots give 2 pieces.
        for (auto& curve : m.curves)
            for (size_t p = 0; p + 1 < curve.pivots.size(); ++p) curve.pieces.push_back(readPiece());
        if (h.nlqCoded()) {
            for (auto& n : m.nlq) {
                // Each NLQ offset is elBitDepth bits wide, and its three coefficients are
                // unsigned.
                n.nlqOffset = uint32_t(r_.u(h.elBitDepth()));
                n.vdrInMax = coef(false);
                n.linearDeadzoneSlope = coef(false);
                n.linearDeadzoneThreshold = coef(false);
            }
        }
        rpu_.mapping = std::move(m);
    }

    void readFixedDm(DoviDm& dm)
    {
        for (auto& c : dm.yccToRgbCoef) c = int32_t(r_.s(16));
        for (auto& o : dm.yccToRgbOffset) o = uint32_t(r_.u(32));
        for (auto& c : dm.rgbToLmsCoef) c = int32_t(r_.s(16));
        dm.signalEotf = uint32_t(r_.u(16));
        dm.signalEotfParam0 = uint32_t(r_.u(16));
        dm.signalEotfParam1 = uint32_t(r_.u(16));
        dm.signalEotfParam2 = uint32_t(r_.u(32));
        dm.signalBitDepth = uint32_t(r_.u(5));
        check(dm.signalBitDepth >= 8 && dm.signalBitDepth <= 16, "signal_bit_depth out of range");
        dm.signalColorSpace = uint32_t(r_.u(2));
        dm.signalChromaFormat = uint32_t(r_.u(2));
        dm.signalFullRangeFlag = uint32_t(r_.u(2));
        dm.sourceMinPq = uint32_t(r_.u(12));
        dm.sourceMaxPq = uint32_t(r_.u(12));
        dm.sourceDiagonal = uint32_t(r_.u(10));
    }

    // Bytes a known level needs for its defined fields; an unknown level needs nothing.
    static uint64_t minimumLength(uint32_t level)
    {
        static const std::map<uint32_t, uint64_t> minimum{{1, 5},  {2, 11}, {3, 5},  {4, 3},  {5, 7},   {6, 8},
                                                          {8, 10}, {9, 1},  {10, 5}, {11, 4}, {254, 2}, {255, 6}};
        const auto it = minimum.find(level);
        return it == minimum.end() ? 0 : it->second;
    }

    std::vector<DoviExtBlock> readBlocks(uint64_t count)
    {
        std::vector<DoviExtBlock> blocks;
        for (uint64_t i = 0; i < count; ++i) {
            DoviExtBlock b;
            b.length = r_.ue();
            b.level = uint32_t(r_.u(8));
            // The length counts the payload bytes after the level byte and must fit in the data
            // that is left before any payload byte is read: with 40 bits left, a length of 6 is
            // rejected.
            check(b.length <= r_.bitsLeft() / 8, "extension block runs past the RPU");
            // Levels missing from the table pass with any length, including 0.
            check(b.length >= minimumLength(b.level), "extension block shorter than its fields");
            for (uint64_t k = 0; k < b.length; ++k) b.payload.push_back(uint8_t(r_.u(8)));
            blocks.push_back(std::move(b));
        }
        return blocks;
    }

    void readDm()
    {
        DoviDm dm;
        dm.affectedDmMetadataId = ue32(r_, 15, "affected_dm_metadata_id above 15");
        dm.currentDmMetadataId = ue32(r_, 15, "current_dm_metadata_id above 15");
        dm.sceneRefreshFlag = ue32(r_, UINT32_MAX, "scene_refresh_flag");
        // The fixed DM fields are present only when DM is not compressed.
        if (!rpu_.header.dmCompressed()) readFixedDm(dm);
        // The block count is read before the alignment padding, so the blocks start on a byte
        // boundary.
        const uint64_t count29 = r_.ue();
        r_.alignZero("dm_alignment_zero_bit");
        dm.cmv29Blocks = readBlocks(count29);
        // A CM v4.0 section follows only when at least 16 bits are left before the CRC (56 with
        // the CRC and the stop byte); an empty one is left to the remaining bytes.
        if (r_.bitsLeft() >= 16) {
            const size_t mark = r_.position();
            const uint64_t count40 = r_.ue();
            if (count40 == 0) {
                // Rewinding to the aligned mark leaves the count's bits unread, so read() keeps
                // them in remaining instead of reading them as padding.
                r_.seek(mark);
            } else {
                r_.alignZero("dm_alignment_zero_bit");
                dm.cmv40Blocks = readBlocks(count40);
            }
        }
        rpu_.dm = std::move(dm);
    }

    DoviBitReader& r_;
    DoviRpu& rpu_;
};

DoviRpu parseOrThrow(std::span<const uint8_t> nal)
{
    // At least one byte must follow the two-byte HEVC NAL header, and the type bits must be 62.
    check(nal.size() >= 3 && ((nal[0] >> 1) & 0x3F) == kUnspec62, "not an UNSPEC62 NAL unit");
    const std::vector<uint8_t> payload = DoviNalFraming::unescape(nal.subspan(2));
    check(!payload.empty() && payload[0] == kPrefix, "RPU prefix is not 0x19");
    size_t length = payload.size();
    while (length > 0 && payload[length - 1] == 0) --length;
    check(length >= kMinTrimmedPayload, "RPU too short");
    check(payload[length - 1] == kStopByte, "missing 0x80 stop byte");
    // data runs from after the prefix up to the CRC: with a length of 7 it is byte 1 alone, the
    // CRC is bytes 2 to 5 and the stop byte is byte 6.
    const std::span<const uint8_t> data(payload.data() + 1, length - 6);
    // The CRC covers data only, not the prefix or the stop byte, and is stored big-endian.
    check(doviCrc32(data) == readBE32(payload.data() + length - 5), "RPU CRC mismatch");
    DoviRpu rpu;
    rpu.trailingZeroBytes = payload.size() - length;
    // The reader is bounded by data, so inside RpuReader bitsLeft never counts the CRC or the stop
    // byte.
    DoviBitReader reader(data);
    RpuReader(reader, rpu).read();
    return rpu;
}

} // namespace

// Only DoviError becomes nullopt, with its message copied into error when error is given. error is
// left untouched on success, and any other exception propagates.
std::optional<DoviRpu> DoviRpu::parseUnspec62Nalu(std::span<const uint8_t> nal, std::string* error)
{
    try {
        return parseOrThrow(nal);
    } catch (const DoviError& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

} // namespace brisen::dovi
