#pragma once

#include "engine/Support/LockedValue.h"

namespace brisen {

// A flag shared between the main thread and the remux session's workers.
using AtomicBool = LockedValue<bool>;

} // namespace brisen
