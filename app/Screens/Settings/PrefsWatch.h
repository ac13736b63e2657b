#pragma once
// PrefsWatch: how a settings model follows the preferences of the environment it is given.
#include "app/Data/Persistence/PrefsStore.h"

#include <QList>
#include <QObject>

#include <initializer_list>
#include <utility>

namespace vezl {

template <typename Model>
using PrefsRelays = std::initializer_list<std::pair<void (PrefsStore::*)(), void (Model::*)()>>;

// Drops the model's connections to the previous store, relays each store signal in `relays` to
// the model's own (none when `prefs` is null), then announces the new environment and every
// relayed property: the new store may hold other values than the old one.
template <typename Model>
void rewatchPrefs(Model* model, QList<QMetaObject::Connection>& watch, PrefsStore* prefs, PrefsRelays<Model> relays)
{
    for (const auto& c : std::as_const(watch)) QObject::disconnect(c);
    watch.clear();
    if (prefs) {
        for (const auto& [from, to] : relays) watch.append(QObject::connect(prefs, from, model, to));
    }
    Q_EMIT model->envChanged();
    for (const auto& relay : relays) Q_EMIT(model->*relay.second)();
}

} // namespace vezl
