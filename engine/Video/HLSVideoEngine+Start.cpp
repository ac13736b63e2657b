/*
 * start() always throws the notStarted error and never returns a string.
 */
#include "engine/Video/HLSVideoEngine.h"

#include "engine/Video/HLSVideoEngineError.h"

namespace brisen {

std::string HLSVideoEngine::start() { throw HLSVideoEngineError::notStarted(); }

} // namespace brisen
