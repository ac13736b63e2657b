/*
 * Scans Annex B bytes for the first SPS and PPS, strips emulation-prevention bytes from an SPS,
 * and reads it with an Exp-Golomb bit reader far enough to compute the cropped picture size. The
 * skip helpers consume the syntax between the fields of interest without keeping it. Every read
 * returns an optional, and a failed read anywhere ends the parse with no value.
 */
#include "engine/Video/Bitstream/H264SPS.h"

#include <array>

namespace brisen {

namespace {

// Length of a start code at `i` (4 for 00 00 00 01, 3 for 00 00 01), else 0.
size_t startCodeAt(std::span<const uint8_t> b, size_t i)
{
    if (i + 4 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1) return 4;
    if (i + 3 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return 3;
    return 0;
}

// Follows the H.264 scaling_list syntax: deltas are read only until the next scale becomes 0.
// After that, the remaining entries reuse the last scale and read nothing.
bool skipScalingList(H264SPS::BitReader& r, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            const auto delta = r.se();
            if (!delta) return false;
            next = (last + *delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

bool isHighProfile(int profile)
{
    // The profile_idc values whose SPS carries chroma_format_idc and the fields that follow it.
    static constexpr std::array<int, 13> high{100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    for (int p : high)
        if (p == profile) return true;
    return false;
}

// chroma_format_idc and the fields that follow it in high profiles; none on a failed read.
std::optional<int> readChromaFormat(H264SPS::BitReader& r, int profile)
{
    // Other profiles imply 4:2:0, which is chroma_format_idc 1.
    if (!isHighProfile(profile)) return 1;
    const auto chroma = r.ue();
    // The separate-colour-plane flag (only for 4:4:4), the two bit-depth values and the bypass
    // flag are read and discarded; only their reads must succeed.
    if (!chroma || (*chroma == 3 && !r.u(1)) || !r.ue() || !r.ue() || !r.u(1)) return std::nullopt;
    const auto matrixPresent = r.u(1);
    if (!matrixPresent) return std::nullopt;
    if (*matrixPresent) {
        // There are eight scaling lists, or twelve for 4:4:4. The first six are 4x4 with 16
        // entries, and the rest are 8x8 with 64.
        for (int i = 0; i < (*chroma == 3 ? 12 : 8); ++i) {
            const auto present = r.u(1);
            if (!present || (*present && !skipScalingList(r, i < 6 ? 16 : 64))) return std::nullopt;
        }
    }
    return chroma;
}

bool skipPicOrderCount(H264SPS::BitReader& r)
{
    const auto type = r.ue();
    if (!type) return false;
    // Type 0 has one more value, and type 1 has a flag, two signed offsets and a cycle of offsets.
    // Type 2 has nothing further.
    if (*type == 0) return r.ue().has_value();
    if (*type == 1) {
        if (!r.u(1) || !r.se() || !r.se()) return false;
        const auto cycle = r.ue();
        if (!cycle) return false;
        for (int i = 0; i < *cycle; ++i)
            if (!r.se()) return false;
    }
    return true;
}

} // namespace

std::optional<int> H264SPS::BitReader::u(int n)
{
    // n above 31 is refused so that the result fits an int.
    if (n < 0 || n > 31 || bitPosition + size_t(n) > bytes.size() * 8) return std::nullopt;
    int value = 0;
    for (int i = 0; i < n; ++i, ++bitPosition)
        value = (value << 1) | ((bytes[bitPosition / 8] >> (7 - bitPosition % 8)) & 1);
    return value;
}

std::optional<int> H264SPS::BitReader::ue()
{
    int zeros = 0;
    for (;;) {
        const auto bit = u(1);
        if (!bit) return std::nullopt;
        if (*bit) break;
        if (++zeros >= 32) return std::nullopt;
    }
    // More than 30 leading zeros could overflow the int result, so they are refused; with 30
    // zeros, (2^30 − 1) + (2^30 − 1) still fits. For example, the bits 00101 give 2 zeros and a
    // rest of 1, so the value is 3 + 1 = 4.
    if (zeros > 30) return std::nullopt;
    const auto rest = u(zeros);
    if (!rest) return std::nullopt;
    return int((1u << zeros) - 1 + unsigned(*rest));
}

std::optional<int> H264SPS::BitReader::se()
{
    const auto k = ue();
    if (!k) return std::nullopt;
    // Maps 1, 2, 3, 4 to 1, −1, 2, −2, and 0 to 0.
    return (*k % 2) ? (*k + 1) / 2 : -(*k / 2);
}

std::optional<H264SPS::ParameterSets> H264SPS::extractSPSandPPS(std::span<const uint8_t> b)
{
    ParameterSets found;
    size_t i = 0;
    while (i < b.size()) {
        const size_t sc = startCodeAt(b, i);
        if (sc == 0) {
            ++i;
            continue;
        }
        // The unit runs to the next start code or to the end of the buffer. Because 00 00 00 01 is
        // matched at its first zero, that zero is not kept in the unit before it.
        const size_t begin = i + sc;
        size_t end = begin;
        while (end < b.size() && startCodeAt(b, end) == 0) ++end;
        if (end > begin) {
            // The low five bits of the header byte are nal_unit_type, with 7 for an SPS and 8 for
            // a PPS. Only the first of each is kept, and the search stops once both are found.
            const int type = b[begin] % 32;
            auto& slot = type == 7 ? found.sps : found.pps;
            if ((type == 7 || type == 8) && slot.empty()) slot.assign(b.begin() + long(begin), b.begin() + long(end));
            if (!found.sps.empty() && !found.pps.empty()) return found;
        }
        i = end;
    }
    return std::nullopt;
}

std::vector<uint8_t> H264SPS::unescape(std::span<const uint8_t> bytes)
{
    std::vector<uint8_t> out;
    out.reserve(bytes.size());
    int zeros = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = bytes[i];
        // A 03 that follows two zeros and precedes a byte of at most 03 is dropped, so 00 00 03 01
        // becomes 00 00 01. The zero count restarts after it.
        if (b == 3 && zeros >= 2 && i + 1 < bytes.size() && bytes[i + 1] <= 3) {
            zeros = 0;
            continue;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

std::optional<std::pair<int, int>> H264SPS::dimensions(std::span<const uint8_t> nal)
{
    if (nal.size() < 2 || nal[0] % 32 != 7) return std::nullopt;
    // Starting at bit 24 skips profile_idc, the constraint byte and level_idc; profile_idc is then
    // read back from byte 0.
    BitReader r{unescape(nal.subspan(1)), 24};
    const int profile = r.bytes.empty() ? 0 : r.bytes[0];
    if (!r.ue()) return std::nullopt;
    const auto chroma = readChromaFormat(r, profile);
    // Next come log2_max_frame_num_minus4, the picture order count syntax, max_num_ref_frames and
    // gaps_in_frame_num_value_allowed_flag, all of them skipped.
    if (!chroma || !r.ue() || !skipPicOrderCount(r) || !r.ue() || !r.u(1)) return std::nullopt;
    // These are pic_width_in_mbs_minus1, pic_height_in_map_units_minus1 and frame_mbs_only_flag.
    // The next flag is read only for field coding, followed by direct_8x8_inference_flag.
    const auto widthMbs = r.ue(), heightUnits = r.ue(), frameMbsOnly = r.u(1);
    if (!widthMbs || !heightUnits || !frameMbsOnly || (*frameMbsOnly == 0 && !r.u(1)) || !r.u(1)) return std::nullopt;
    long width = (long(*widthMbs) + 1) * 16;
    // Field coding doubles the map-unit height. For example, a width value of 119 gives 1920, and
    // a height value of 67 with frame_mbs_only 1 gives 1088. A bottom crop of 4 in 4:2:0 then
    // removes 8 lines, leaving 1080.
    long height = (long(*heightUnits) + 1) * (2 - *frameMbsOnly) * 16;
    if (const auto cropping = r.u(1); cropping && *cropping) {
        const auto left = r.ue(), right = r.ue(), top = r.ue(), bottom = r.ue();
        if (!left || !right || !top || !bottom) return std::nullopt;
        const long cropX = (*chroma == 1 || *chroma == 2) ? 2 : 1;
        const long cropY = (*chroma == 1 ? 2 : 1) * (2 - *frameMbsOnly);
        width -= cropX * (long(*left) + *right);
        height -= cropY * (long(*top) + *bottom);
    }
    // Cropping larger than the picture leaves no positive size and yields no value.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
    return std::pair{int(width), int(height)};
}

} // namespace brisen
