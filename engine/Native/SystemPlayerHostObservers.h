#pragma once
// The registrations one load of SystemPlayerHost installs; destroying them removes every
// observer of that load at once. Internal to the host's sources.
#include "engine/Native/SystemPlayerHost.h"

#include <QObject>

namespace brisen {

struct SystemPlayerHost::Observers {
    // Receiver of the load's signal connections: deleting it disconnects them all.
    QObject context;
    plat::Subscription timeObserver;
};

} // namespace brisen
