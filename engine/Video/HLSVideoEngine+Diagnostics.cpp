/*
 * Diagnostics accessors returning empty statistics, zero lifetime muxed bytes, and no live scrub
 * thumbnail source.
 */
#include "engine/Video/HLSVideoEngine.h"

namespace brisen {

HLSVideoEngine::DiagnosticStats HLSVideoEngine::diagnosticStats() const { return {}; }
int HLSVideoEngine::muxedBytesLifetime() const { return 0; }
std::optional<HLSVideoEngine::ScrubSource> HLSVideoEngine::liveScrubThumbnailSource(double) const { return {}; }

} // namespace brisen
