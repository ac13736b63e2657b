#pragma once
// CloudChangeWatch: how a store follows changes that other devices make to the cloud key-value
// store. Each reported change queues the store's merge to the next event-loop turn, so the merge
// never runs inside the cloud store's own notification. Main thread only.
#include "platform/Storage/CloudKeyValueStore.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

namespace vezl {

class CloudChangeWatch {
public:
    bool isActive() const { return bool(m_connection); }

    // Starts watching and asks the cloud store to synchronise; nothing while already watching.
    // `merge` runs in `context`'s thread, never after `context` is gone.
    template <typename Merge>
    void start(plat::CloudKeyValueStore& cloud, QObject* context, Merge merge)
    {
        if (m_connection) return;
        m_connection = QObject::connect(&cloud, &plat::CloudKeyValueStore::changedExternally, context,
                                        [context, merge] { QTimer::singleShot(0, context, merge); });
        cloud.synchronize();
    }

    void stop()
    {
        if (!m_connection) return;
        QObject::disconnect(m_connection);
        m_connection = {};
    }

private:
    QMetaObject::Connection m_connection;
};

} // namespace vezl
