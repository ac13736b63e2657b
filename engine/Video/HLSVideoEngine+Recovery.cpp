/*
 * Recovery handlers for a pump exit, a backpressure wedge, a VOD muxer failure and a live timeline
 * rebase; every body is empty.
 */
#include "engine/Video/HLSVideoEngine.h"

namespace brisen {

void HLSVideoEngine::handlePumpFinished(const std::shared_ptr<HLSSegmentProducer>&, HLSSegmentProducer::PumpExitReason)
{
}
void HLSVideoEngine::handleBackpressureWedge() { }
void HLSVideoEngine::handleVODMuxerFailure() { }
void HLSVideoEngine::handleLiveTimelineRebase(int64_t, double) { }

} // namespace brisen
