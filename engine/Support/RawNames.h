#pragma once

#include "platform/System/RawNames.h"

// The engine reads its enum tables through the platform's one table helper.
namespace brisen {
namespace RawNames = plat::RawNames;
} // namespace brisen
