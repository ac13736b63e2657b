#pragma once

#include "engine/Support/LockedValue.h"

namespace brisen {

// A double shared between the main thread and the remux session's workers.
using AtomicDouble = LockedValue<double>;

} // namespace brisen
