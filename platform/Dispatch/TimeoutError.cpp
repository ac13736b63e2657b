/*
 * Reports one fixed message; the exception carries no other data.
 */
#include "platform/Dispatch/TimeoutError.h"

namespace plat {

const char* TimeoutError::what() const noexcept { return "timed out"; }

} // namespace plat
