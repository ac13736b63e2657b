#pragma once

namespace brisen {

// The HTTP reader's network state: `reconnecting` while it re-establishes a lost connection.
enum class ReaderNetworkPhase { flowing, reconnecting };

} // namespace brisen
