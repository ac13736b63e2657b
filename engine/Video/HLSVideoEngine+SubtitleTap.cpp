/*
 * Native subtitle tap entry points: requests and attachments do nothing,
 * attachAllNativeSubtitleStores returns an empty list, and no stream is ever reported as tapped.
 */
#include "engine/Video/HLSVideoEngine.h"

namespace brisen {

void HLSVideoEngine::requestNativeSubtitleTrack() { }
void HLSVideoEngine::attachNativeSubtitleStores(int, const std::vector<std::optional<std::string>>&,
                                                const std::vector<std::optional<int32_t>>&)
{
}
std::vector<std::optional<std::string>> HLSVideoEngine::attachAllNativeSubtitleStores() { return {}; }
bool HLSVideoEngine::isSubtitleStreamTapped(int32_t) const { return false; }
std::vector<int32_t> HLSVideoEngine::tappedSubtitleStreams() const { return {}; }

} // namespace brisen
