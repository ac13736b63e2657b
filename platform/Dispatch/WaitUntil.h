#pragma once
// waitUntil(deadline, token): blocks the calling thread until the steady clock reaches
// `deadline` or `token` is cancelled, whichever comes first. It is the pause of worker threads
// (back-offs, retry pauses, pacing) that must stop pausing the moment their owner closes.
// Returns true when the deadline was reached, false when the wait ended, or never began,
// because the token was cancelled. A deadline already past returns at once.
//
// Any thread but the Qt main thread, which must never block (coroutines use plat::sleep).
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Clock.h"

namespace plat {

bool waitUntil(Clock::TimePoint deadline, const CancelToken& token);

} // namespace plat
