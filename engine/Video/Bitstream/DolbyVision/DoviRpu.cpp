/*
 * Derives an RPU's profile from its header flags, tells MEL from FEL by its NLQ values, and
 * rewrites an RPU in place as profile 8.1. It does this by editing the header, mapping and DM
 * fields that the writer later serializes. Every check runs before the first edit, so a refused
 * conversion leaves the RPU as it was.
 */
#include "engine/Video/Bitstream/DolbyVision/DoviRpu.h"

namespace brisen::dovi {

DoviCurve DoviCurve::identity(int blBitDepth)
{
    DoviPiece linear;
    // Two coefficients match the default polyOrderMinus1 of 0, giving output = 0 + 1 × input.
    linear.polyCoef = {DoviCoef{0, 0}, DoviCoef{1, 0}};
    return DoviCurve{{0, (1u << blBitDepth) - 1}, {linear}};
}

void DoviDm::setProfile81Matrices()
{
    yccToRgbCoef = {9574, 0, 13802, 9574, -1540, -5348, 9574, 17610, 0};
    yccToRgbOffset = {16777216, 134217728, 134217728};
    rgbToLmsCoef = {7222, 8771, 390, 2654, 12430, 1300, 0, 422, 15962};
    signalColorSpace = 0;
}

// vdrRpuProfile 0 gives 5 for a full-range base layer, else 0. Profile 1 with the EL filter on and
// residual coded gives 7 when vdrBitDepthMinus8 is 4 (12 bits), else 4. Any other profile 1 RPU is
// 8.
int DoviRpu::profile() const
{
    if (header.vdrRpuProfile == 0) return header.blVideoFullRange ? 5 : 0;
    if (header.vdrRpuProfile != 1) return 0;
    if (header.elSpatialResamplingFilter && !header.disableResidual) return header.vdrBitDepthMinus8 == 4 ? 7 : 4;
    return 8;
}

bool DoviRpu::isMEL() const
{
    // MEL only when every component has offset 0, vdrInMax 1.0, and zero slope and threshold.
    if (!mapping || !header.nlqCoded()) return false;
    for (const auto& n : mapping->nlq) {
        if (n.nlqOffset != 0 || n.vdrInMax != DoviCoef{1, 0} || n.linearDeadzoneSlope != DoviCoef{} ||
            n.linearDeadzoneThreshold != DoviCoef{})
            return false;
    }
    return true;
}

bool DoviRpu::convertToProfile81(std::string* error)
{
    const int source = profile();
    if (source != 5 && source != 7 && source != 8) {
        if (error) *error = "Invalid profile for mode 2 conversion: " + std::to_string(source);
        return false;
    }
    // MEL or FEL is decided on the source, before anything changes.
    const bool replaceMapping = source == 5 || (source == 7 && !isMEL());
    header.elSpatialResamplingFilter = false;
    header.disableResidual = true;
    if (source == 5) {
        header.vdrRpuProfile = 1;
        header.blVideoFullRange = false;
    }
    if (mapping) {
        mapping->numXPartitionsMinus1 = 0;
        mapping->numYPartitionsMinus1 = 0;
        mapping->nlqMethodIdc = 0;
        mapping->nlqPredPivots = {0, 1023};
        mapping->nlq = {};
        if (replaceMapping) mapping->curves.fill(DoviCurve::identity(header.blBitDepth()));
    }
    // The matrices belong to the fixed DM part, which is not written when the DM is compressed.
    if (dm && !header.dmCompressed()) dm->setProfile81Matrices();
    return true;
}

} // namespace brisen::dovi
