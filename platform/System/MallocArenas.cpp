#include "platform/System/MallocArenas.h"

#include <malloc.h>

namespace plat {

namespace {
// Twelve plays in one window: with two arenas (and the freed memory given back after each
// teardown) the resident size stays where the first play left it; with four it still grows a
// little, with the default it grows by a fifth of the first play's size or more every few plays.
constexpr int kMallocArenas = 2;
} // namespace

void boundMallocArenas() { mallopt(M_ARENA_MAX, kMallocArenas); }

} // namespace plat
