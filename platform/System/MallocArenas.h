#pragma once

namespace plat {

// Bounds the C allocator's arenas, at program start before the threads come. glibc gives a
// thread that meets a busy arena one of its own (up to eight per core), and the player's many
// short-lived streaming, decoding and producer threads spread each play over new arenas; what
// a closed play freed there stays scattered in partly used pages that cannot go back to the
// system, so the program grew with every play. Few arenas keep the freed memory together, to
// be used again by the next play or given back when a pipeline is torn down.
void boundMallocArenas();

} // namespace plat
