#pragma once
// The preferences under their own name in QML, so the player's views declare what they take
// (`required property PrefsStore prefs`) instead of any object.
#include "app/Data/Persistence/PrefsStore.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vezl {

struct PrefsStoreType {
    Q_GADGET
    QML_FOREIGN(vezl::PrefsStore)
    QML_NAMED_ELEMENT(PrefsStore)
    QML_UNCREATABLE("The application's container owns the preferences.")
};

} // namespace vezl
