#pragma once

#include "engine/Support/LockedValue.h"

#include <optional>

namespace brisen {

// An optional double (no value = none pending) shared between the main thread and the remux
// session's workers.
using AtomicOptionalDouble = LockedValue<std::optional<double>>;

} // namespace brisen
