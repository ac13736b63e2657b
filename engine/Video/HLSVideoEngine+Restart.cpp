/*
 * Restart requests are accepted, and the empty body leaves all state unchanged.
 */
#include "engine/Video/HLSVideoEngine.h"

namespace brisen {

void HLSVideoEngine::requestRestart(int, bool) { }

} // namespace brisen
