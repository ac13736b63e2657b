#pragma once
// The registrations one load of NativeAVPlayerHost installs; destroying them removes every
// observer of that load at once. Internal to the host's sources.
#include "engine/Native/NativeAVPlayerHost.h"

#include <QObject>

namespace brisen {

struct NativeAVPlayerHost::Observers {
    // Receiver of the load's signal connections: deleting it disconnects them all.
    QObject context;
    plat::Subscription timeObserver;
};

} // namespace brisen
